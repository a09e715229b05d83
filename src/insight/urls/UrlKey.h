#pragma once
// How a URL of a sitemap or a list file is matched with what IIS logged: both sides reduced to
// one key of path and query by the same percent-decoding. Qt-free.
//
// The rules, with IIS's logging in mind (cs-uri-stem is the decoded path in UTF-8, its spaces
// written as '+'; cs-uri-query is the query as the client sent it):
// - scheme, host, port and #fragment of an absolute URL are dropped: "https://a.example/x?y"
//   is "/x?y" (sites are not told apart); a path without its leading '/' gets one, "" is "/".
// - %XX escapes are decoded whatever the case of their hex digits (%c3%a9 = %C3%A9 = "é" as
//   IIS writes it, raw UTF-8). Escapes of the characters that would change how the URL splits
//   stay escaped, in upper case: in the path %2F, %3F, %23 and %25 ("/a%2fb" is not "/a/b"); in
//   the query %26, %3D, %23, %25 and %2B. A '%' that starts no escape is a '%' (%25).
// - a space: in the path ' ', '+', %20 and %2B are one (IIS writes a '+' of the path and a space
//   alike as '+'); in the query ' ', '+' and %20 are one, %2B is a plus.
// - an empty query ("/a?") is no query.
// - a trailing '/' counts: "/dir" and "/dir/" are two URLs (IIS answers the first with a 301
//   to the second).
// - the default document: a last segment that is one of IIS's default documents (Default.htm,
//   Default.asp, index.htm, index.html, iisstart.htm, default.aspx, ASCII case aside) is its
//   folder: "/news/index.html" is "/news/", as IIS serves the same page for both.
// - otherwise letters keep their case: "/About" is not "/about".

#include <string>
#include <string_view>

namespace kestrova::insight {

// The key of a URL of a list: absolute, or a path with its query.
std::string UrlKey(std::string_view url);

// The key of a logged request: cs-uri-stem and cs-uri-query (empty for "-").
std::string LoggedUrlKey(std::string_view stem, std::string_view query);

// The path and query of a URL of a list as it is written (scheme, host and fragment dropped,
// "/" added where the path has none): how the reports name a listed URL.
std::string PathAndQuery(std::string_view url);

// A logged request as the reports name it: "stem" or "stem?query".
std::string LoggedPathAndQuery(std::string_view stem, std::string_view query);

// `text` with every %XX escape decoded (a '%' that starts none kept): the file name of a
// sitemap an index lists.
std::string PercentDecoded(std::string_view text);

}  // namespace kestrova::insight
