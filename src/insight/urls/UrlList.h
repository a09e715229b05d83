#pragma once
// The URLs a site lists: a sitemap (urlset, or a sitemapindex whose sitemaps are read from the
// index's own folder), plain or compressed (.xml.gz and the other compressions the log reading
// knows), or a list file of one URL or path a line. Local files only: nothing is downloaded.
//
// Sitemaps are parsed by expat with no DOCTYPE allowed: a document that declares one is refused
// before any entity of it is declared, so neither entity expansion (an XML bomb) nor an external
// entity (a local file, a URL) is ever read. A sitemap of more than MaxSitemapBytes unpacked, a
// <loc> longer than MaxLocBytes, a byte that is not of the document's encoding, or XML that is
// not well-formed is refused with a SitemapError naming the file and the line. Qt-free.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::insight {

struct SitemapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t MaxSitemapBytes = std::size_t{256} << 20;
inline constexpr std::size_t MaxLocBytes = std::size_t{64} << 10;

struct ListedUrl {
    std::string url;  // path and query as the list writes it (PathAndQuery)
    std::string key;  // UrlKey
};

struct UrlList {
    std::vector<ListedUrl> urls;  // in list order, each key once (its first entry)
    std::size_t duplicates = 0;   // entries whose key came before
    std::vector<std::string> files;  // the files read: the sitemap, or the index and its sitemaps
};

// Reads a sitemap or a sitemap index. Throws SitemapError naming the file: it cannot be opened,
// is an archive, is no sitemap, is not well-formed (file:line), or an index's sitemap is missing
// (named with the index), is an index itself or has a name that is not a file name of the folder.
UrlList ReadSitemap(const std::string& path);

// Reads a list file: one URL or path a line (UTF-8, a byte-order mark aside; compressed too);
// empty lines and the spaces around a line are skipped. Throws SitemapError naming the file: it
// cannot be opened, is an archive, or is over MaxSitemapBytes.
UrlList ReadUrlListFile(const std::string& path);

}  // namespace kestrova::insight
