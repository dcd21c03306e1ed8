// The proxy rule of every outgoing request: which proxy, if any, a request goes through.
//
// The user's proxy settings name an HTTP proxy, an HTTPS proxy and a no-proxy list. For each request:
//   1. its host (port and IPv6 brackets removed) goes direct when NoProxyMatch says so;
//   2. otherwise the address that ProxyURLForScheme picks is used; it must be a URL with a proxy
//      scheme (http, https, socks4, socks4a, socks5, socks5h) and a host, used exactly as written:
//      "127.0.0.1:3128" without a scheme makes the request fail;
//   3. when that address is empty, the process environment decides: HTTPS_PROXY / https_proxy for
//      "https" requests, HTTP_PROXY / http_proxy for others, NO_PROXY / no_proxy as exceptions, and
//      loopback hosts ("localhost", 127.0.0.0/8, ::1) always direct. An environment address without
//      a scheme gets "http://".
// The settings' no-proxy entries are exact: "*" is every host, "example.com" only that host,
// ".example.com" and "*.example.com" only its sub-domains; an entry with a port matches nothing.
// The environment's NO_PROXY follows the usual wider rules: "example.com" also covers sub-domains,
// entries may carry a port, IP addresses and CIDR ranges are allowed.
//
// Thread-safety: pure functions (the environment is read through the EnvLookup given).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::httpclient {

struct ProxyConfig {
  std::string http;
  std::string https;
  std::vector<std::string> no_proxy;
};

// Reads one environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The real process environment.
EnvLookup ProcessEnv();

// The settings' address for a request of `scheme`: for "https" the HTTPS address, or the HTTP one
// when that is blank; for any other scheme the HTTP address, or the HTTPS one. Both trimmed.
// `no_proxy` is not consulted (NoProxyMatch is).
std::string ProxyURLForScheme(std::string_view http, std::string_view https,
                              const std::vector<std::string>& no_proxy, std::string_view scheme);

// True when host (a "host:port" loses its port; trimmed, lower-cased) is listed in the settings'
// no-proxy list under the exact rules above. An empty host matches nothing.
bool NoProxyMatch(std::string_view host, const std::vector<std::string>& list);

// Checks a configured proxy address: the parse error, or an error naming an unsupported scheme or
// a missing host. Error texts show the address with its password masked.
base::Status ValidateProxyURL(std::string_view address);

// The URL (a proxy address, a request URL) with the password of its user information replaced by
// "xxxxx", so that error texts and logs can show it.
std::string RedactURLPassword(std::string_view address);

struct ProxyChoice {
  // Empty: the request goes direct.
  std::string proxy_url;
  // The environment decided (the settings named no address for this request).
  bool from_environment = false;
};

// The decision for one request URL. Fails only when the chosen address is unusable (step 2 above;
// an unusable environment address fails too, with "invalid proxy address ...").
base::Result<ProxyChoice> ChooseProxy(const ProxyConfig& config, std::string_view request_url,
                                      const EnvLookup& env);

// The decision for a WebSocket URL: "ws://" decides as "http://" and "wss://" as "https://".
base::Result<ProxyChoice> ChooseWebSocketProxy(const ProxyConfig& config, std::string_view websocket_url,
                                               const EnvLookup& env);

}  // namespace velmar::httpclient
