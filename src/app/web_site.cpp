/*
 * Picks the web address from the MV_WEB_URL environment variable, then the build setting, then
 * kDefaultWebUrl. Each is taken only when HostOfWebUrl finds a plain host in it, and WebHostName
 * runs the same parse on the chosen address.
 */
#include "app/web_site.h"

#include <cctype>
#include <cstdlib>

#ifndef MV_WEB_URL
#define MV_WEB_URL "https://mvplayer.example.org/"
#endif

namespace {

// Lowers only s, so prefix must be lower case; an s shorter than prefix fails.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string HostOfWebUrl(const std::string& url) {
  size_t start;
  if (StartsWithNoCase(url, "https://")) {
    start = 8;
  } else if (StartsWithNoCase(url, "http://")) {
    start = 7;
  } else {
    return "";
  }
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return "";  // no user names in a shown address
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return "";
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return "";
    authority.resize(colon);
  }
  if (authority.empty() || authority.size() > 253) return "";
  for (char c : authority) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '.' && c != '-') return "";
  }
  // A host may not start with '.' or '-' or end with '-'; its case is kept as written.
  if (authority.front() == '.' || authority.front() == '-' || authority.back() == '-') return "";
  return authority;
}

std::string WebSiteUrl() {
  // Read each time: cheap, and tests can change the variable.
  if (const char* env = std::getenv("MV_WEB_URL"); env && !HostOfWebUrl(env).empty()) return env;
  if (!HostOfWebUrl(MV_WEB_URL).empty()) return MV_WEB_URL;
  return kDefaultWebUrl;
}

std::string WebHostName() { return HostOfWebUrl(WebSiteUrl()); }
