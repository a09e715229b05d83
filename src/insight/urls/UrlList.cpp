// Sitemaps and list files (see UrlList.h): bytes unpacked by libarchive as one raw stream,
// parsed by expat piece by piece, so that only the URLs are held.
#include "UrlList.h"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "ArchiveFeed.h"
#include "RecordReader.h"
#include "UrlKey.h"

namespace kestrova::insight {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;

// Hands the unpacked bytes of `path` (plain or compressed; not an archive) to `piece`.
void ReadUnpacked(const std::string& path, const char* what,
                  const std::function<void(const char*, std::size_t)>& piece) {
    const std::string name = std::string(what) + " " + path;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) throw SitemapError("Cannot open " + name + ": " + std::strerror(errno));
        std::fclose(file);
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw SitemapError("Cannot read " + name + ": it is a folder");
    std::optional<std::string> container;
    try {
        container = ContainerOf(path);
    } catch (const std::exception& e) {
        throw SitemapError("Cannot open " + name + ": " + e.what());
    }
    if (container && (*container == "zip" || *container == "7z" || *container == "tar"))
        throw SitemapError("Cannot read " + name + ": it is a " + *container +
                           " archive; give the sitemap itself (plain or compressed)");
    const std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_raw(reader.get());
    archive_read_support_format_empty(reader.get());
    const auto fail = [&](const char* doing) {
        const char* message = archive_error_string(reader.get());
        throw SitemapError(std::string("Cannot ") + doing + " " + name + ": " +
                           (message ? message : "unknown error"));
    };
    if (archive_read_open_filename(reader.get(), path.c_str(), kPiece) != ARCHIVE_OK) fail("open");
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) return;
    if (header != ARCHIVE_OK) fail("read");
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    std::size_t total = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.get(), buffer.get(), kPiece);
        if (n < 0) fail("unpack");
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > MaxSitemapBytes)
            throw SitemapError("Cannot read " + name + ": more than " +
                               std::to_string(MaxSitemapBytes >> 20) + " MiB unpacked" +
                               (std::string_view(what) == "sitemap"
                                    ? " (a sitemap holds at most 50 MB)"
                                    : ""));
        piece(buffer.get(), static_cast<std::size_t>(n));
    }
}

enum class Root { None, UrlSet, Index };

std::string_view LocalName(const XML_Char* name) {
    const std::string_view full(name);
    const std::size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// One sitemap's <loc> values, parsed by expat.
class SitemapParser {
  public:
    explicit SitemapParser(std::string path) : path_(std::move(path)), parser_(XML_ParserCreate(nullptr)) {
        if (!parser_) throw SitemapError("Cannot read sitemap " + path_ + ": out of memory");
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &SitemapParser::Start, &SitemapParser::End);
        XML_SetCharacterDataHandler(parser_, &SitemapParser::Text);
        // No DOCTYPE, so no entity is ever declared, expanded or fetched.
        XML_SetStartDoctypeDeclHandler(parser_, &SitemapParser::Doctype);
        XML_SetEntityDeclHandler(parser_, &SitemapParser::Entity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~SitemapParser() { XML_ParserFree(parser_); }
    SitemapParser(const SitemapParser&) = delete;
    SitemapParser& operator=(const SitemapParser&) = delete;

    void Feed(const char* data, std::size_t size, bool last) {
        if (XML_Parse(parser_, data, static_cast<int>(size), last ? 1 : 0) == XML_STATUS_OK) return;
        if (!error_.empty()) throw SitemapError(error_);
        throw SitemapError(Where() + XML_ErrorString(XML_GetErrorCode(parser_)));
    }
    void Finish() {
        Feed(nullptr, 0, true);
        if (root_ == Root::None) throw SitemapError(Where() + "no <urlset> or <sitemapindex>");
    }
    Root root() const { return root_; }
    std::vector<std::string>& locs() { return locs_; }

  private:
    std::string Where() const {
        return "sitemap " + path_ + ":" + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": ";
    }
    void Fail(const std::string& message) {
        if (error_.empty()) error_ = Where() + message;
        XML_StopParser(parser_, XML_FALSE);
    }
    static void Start(void* self, const XML_Char* name, const XML_Char**) {
        auto& p = *static_cast<SitemapParser*>(self);
        const std::string_view local = LocalName(name);
        ++p.depth_;
        if (p.depth_ == 1) {
            if (local == "urlset")
                p.root_ = Root::UrlSet;
            else if (local == "sitemapindex")
                p.root_ = Root::Index;
            else
                p.Fail("the document is <" + std::string(name) + ">, not <urlset> or <sitemapindex>");
        } else if (p.depth_ == 2) {
            p.inEntry_ = local == (p.root_ == Root::Index ? "sitemap" : "url");
        } else if (p.depth_ == 3 && p.inEntry_ && local == "loc") {
            p.inLoc_ = true;
            p.loc_.clear();
        }
    }
    static void End(void* self, const XML_Char*) {
        auto& p = *static_cast<SitemapParser*>(self);
        if (p.depth_ == 3 && p.inLoc_) {
            p.inLoc_ = false;
            const std::size_t begin = p.loc_.find_first_not_of(" \t\r\n");
            if (begin != std::string::npos) {
                const std::size_t end = p.loc_.find_last_not_of(" \t\r\n");
                p.locs_.push_back(p.loc_.substr(begin, end - begin + 1));
            }
        }
        if (p.depth_ == 2) p.inEntry_ = false;
        --p.depth_;
    }
    static void Text(void* self, const XML_Char* text, int length) {
        auto& p = *static_cast<SitemapParser*>(self);
        if (!p.inLoc_) return;
        if (p.loc_.size() + static_cast<std::size_t>(length) > MaxLocBytes) {
            p.Fail("a <loc> longer than " + std::to_string(MaxLocBytes) + " bytes");
            return;
        }
        p.loc_.append(text, static_cast<std::size_t>(length));
    }
    static void Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<SitemapParser*>(self)->Fail(
            "a sitemap has no DOCTYPE (refused: its entities are not read)");
    }
    static void Entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<SitemapParser*>(self)->Fail("a sitemap declares no entity (refused)");
    }

    std::string path_;
    XML_Parser parser_;
    std::string error_;
    int depth_ = 0;
    Root root_ = Root::None;
    bool inEntry_ = false, inLoc_ = false;
    std::string loc_;
    std::vector<std::string> locs_;
};

Root ParseSitemap(const std::string& path, std::vector<std::string>& locs) {
    SitemapParser parser(path);
    ReadUnpacked(path, "sitemap",
                 [&parser](const char* data, std::size_t size) { parser.Feed(data, size, false); });
    parser.Finish();
    locs = std::move(parser.locs());
    return parser.root();
}

void AddUrl(UrlList& list, std::unordered_set<std::string>& keys, std::string_view url) {
    ListedUrl listed{PathAndQuery(url), UrlKey(url)};
    if (!keys.insert(listed.key).second) {
        ++list.duplicates;
        return;
    }
    list.urls.push_back(std::move(listed));
}

// The file in `folder` that an index's <loc> names: the last segment of its path, decoded.
std::string ChildPath(const std::string& index, const std::string& loc) {
    std::string path = PathAndQuery(loc);
    path.resize(path.find('?') == std::string::npos ? path.size() : path.find('?'));
    const std::string name = PercentDecoded(path.substr(path.rfind('/') + 1));
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw SitemapError("sitemap index " + index + ": <loc>" + loc +
                           "</loc> names no file of the index's folder");
    return (std::filesystem::path(index).parent_path() / name).string();
}

}  // namespace

UrlList ReadSitemap(const std::string& path) {
    UrlList list;
    std::unordered_set<std::string> keys;
    std::vector<std::string> locs;
    list.files.push_back(path);
    if (ParseSitemap(path, locs) == Root::UrlSet) {
        for (const std::string& loc : locs) AddUrl(list, keys, loc);
        return list;
    }
    std::unordered_set<std::string> children;
    for (const std::string& loc : locs) {
        const std::string child = ChildPath(path, loc);
        if (!children.insert(child).second) continue;
        std::error_code error;
        if (!std::filesystem::exists(child, error))
            throw SitemapError("Cannot open sitemap " + child + " (listed in the sitemap index " +
                               path + "): No such file or directory");
        std::vector<std::string> urls;
        if (ParseSitemap(child, urls) != Root::UrlSet)
            throw SitemapError("sitemap " + child + " (listed in the sitemap index " + path +
                               ") is an index itself; an index lists sitemaps of URLs only");
        list.files.push_back(child);
        for (const std::string& url : urls) AddUrl(list, keys, url);
    }
    return list;
}

UrlList ReadUrlListFile(const std::string& path) {
    std::string text;
    ReadUnpacked(path, "URL list", [&text](const char* data, std::size_t size) { text.append(data, size); });
    UrlList list;
    std::unordered_set<std::string> keys;
    list.files.push_back(path);
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    while (cursor.Next(line, endedByNul)) {
        line = WithoutByteOrderMark(line);
        const std::size_t begin = line.find_first_not_of(" \t");
        if (begin == std::string_view::npos) continue;
        line = line.substr(begin, line.find_last_not_of(" \t") - begin + 1);
        AddUrl(list, keys, line);
    }
    return list;
}

}  // namespace kestrova::insight
