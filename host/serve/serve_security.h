// What every request to the server must pass before it is served: the
// token, the Host header, the names it carries, the size of its body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenzary::serve {

// The largest request body taken (an uploaded sheet, a form).
inline constexpr std::size_t kMaxBody = 8u << 20;
// The header that carries the token; never a cookie, which a page of
// another site could make the browser send.
inline constexpr const char* kTokenHeader = "X-Quenzary-Token";

// A random token of 128 bits as 32 hexadecimal digits, from the kernel's
// random source.
std::string RandomToken();

// Whether `given` is the token, compared in time that does not depend on
// where they differ.
bool TokenMatches(const std::string& token, const std::string& given);

// The Host headers a browser sends when it came to this server by its own
// address: 127.0.0.1:PORT, localhost:PORT, [::1]:PORT and, when it listens
// elsewhere, that address (for all addresses, this machine's name) with the
// port; besides these, any IP address with the port, which no DNS server
// can point elsewhere. A page of another name that a DNS server pointed
// here (DNS rebinding) carries its own name, and is refused.
// An address as a URL or a Host header carries it: an IPv6 one in brackets.
std::string HostName(const std::string& address);
// Whether an address to listen on reaches this machine only: 127.x.x.x,
// ::1 (bracketed or not, or as ::ffff:127.x.x.x), localhost.
bool IsLoopback(const std::string& address);
// The names with their port; the last entry is ":PORT" alone, for the IP addresses.
std::vector<std::string> AllowedHosts(const std::string& listen, int port);
bool HostAllowed(const std::vector<std::string>& allowed, std::string_view host);

// A name a request may carry (a module, a run, a sweep, a result sheet):
// letters, digits, '_', '.', '-', at most 128 of them, and no "..". It is
// looked up in the server's own lists, never used as a path.
bool ValidName(std::string_view name);

}  // namespace quenzary::serve
