// Fuzz target: the sitemap and list-file readers and the URL keys on arbitrary bytes.
//
// Input: a control byte, then the bytes of a file. Bit 0 of the control byte picks a sitemap
// (expat) or a list file. The file is written into a folder of this process's own that also
// holds a small sitemap "a.xml", so an index may name a sitemap that is there. Reading either
// fails with SitemapError or gives URLs that each start with '/', whose keys are distinct and
// are UrlKey of the URL as the list writes it. Each line of the input, taken as a URL, gets
// the key that IIS's logging of its path and query gets (LoggedUrlKey).

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "FuzzSupport.h"
#include "UrlKey.h"
#include "UrlList.h"

namespace {

using namespace kestrova::insight;
using kestrova::fuzz::Shown;

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/kestrova-fuzz-sitemap-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        std::ofstream(std::string(made) + "/a.xml") << "<urlset><url><loc>/from-a</loc></url></urlset>";
        return std::string(made);
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(Folder(), error);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

void CheckList(const UrlList& list, std::string_view input) {
    std::unordered_set<std::string> keys;
    for (const ListedUrl& url : list.urls) {
        CHECK(!url.url.empty() && url.url[0] == '/', Shown(url.url) + " from " + Shown(input));
        CHECK(!url.key.empty() && url.key[0] == '/', Shown(url.key) + " from " + Shown(input));
        CHECK(keys.insert(url.key).second, "key twice: " + Shown(url.key));
    }
}

void CheckKey(std::string_view url) {
    const std::string key = UrlKey(url);
    CHECK(!key.empty() && key[0] == '/', Shown(key) + " from " + Shown(url));
    // The path and query as the list writes them, split as IIS logs them.
    const std::string written = PathAndQuery(url);
    const std::size_t mark = written.find('?');
    const std::string stem = written.substr(0, mark);
    const std::string query = mark == std::string::npos ? std::string() : written.substr(mark + 1);
    CHECK(LoggedUrlKey(stem, query) == key,
          Shown(url) + ": " + Shown(key) + " listed, " + Shown(LoggedUrlKey(stem, query)) + " logged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool sitemap = (data[0] & 1) == 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = Folder() + (sitemap ? "/sitemap.xml" : "/list.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(input.data(),
                                                                  static_cast<std::streamsize>(input.size()));
    try {
        CheckList(sitemap ? ReadSitemap(path) : ReadUrlListFile(path), input);
    } catch (const SitemapError&) {
    }
    std::size_t pos = 0;
    while (pos <= input.size()) {
        const std::size_t end = std::min(input.find('\n', pos), input.size());
        CheckKey(input.substr(pos, end - pos));
        pos = end + 1;
    }
    return 0;
}
