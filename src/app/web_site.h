// The maker's web site: opened by the WEB button, and its host name shown in the status bar.
// Chosen at build time (-DMV_WEB_URL=...) and overridable with the environment variable
// MV_WEB_URL. Only http and https addresses with a plain host name are taken; anything else
// falls back to the build setting, then to the project's placeholder address.
#pragma once

#include <string>

inline constexpr char kDefaultWebUrl[] = "https://mvplayer.example.org/";

// The address in use (environment, build setting, placeholder, in that order of preference).
std::string WebSiteUrl();
// Host name of WebSiteUrl(), as written there.
std::string WebHostName();
// Host name of an http or https address; "" when the address is not one we accept.
std::string HostOfWebUrl(const std::string& url);
