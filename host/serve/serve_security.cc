/*
 * Holds the server's checks on who may talk to it and what it may name: a random hex token and its
 * comparison, the list of Host header values it accepts, and the characters a name may use.
 * AllowedHosts builds a list whose last entry is ":PORT" alone, and HostAllowed depends on that
 * order, matching the other entries exactly and the last one as a suffix after an IP literal.
 * HostName formats addresses for that list.
 */
#include "serve_security.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quenzary::serve {

std::string RandomToken() {
  unsigned char bytes[16];
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  std::size_t got = 0;
  // Loops because a read may return fewer bytes than asked; a read that fails or returns nothing
  // ends the loop, and the check below then throws.
  while (fd >= 0 && got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (got < sizeof bytes) throw std::runtime_error("cannot read /dev/urandom for the token");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two lowercase hex digits, so the token always has 32 characters.
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool TokenMatches(const std::string& token, const std::string& given) {
  // An empty token matches nothing, not even an empty one given.
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char diff = 0;
  // Looks at every character instead of stopping at the first difference, so the time taken does
  // not depend on where the two differ.
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ given[i]);
  return diff == 0;
}

std::string HostName(const std::string& address) {
  if (address.find(':') == std::string::npos) return address;
  std::string bracketed = "[";  // an IPv6 address in a URL or a Host header
  bracketed += address;
  bracketed += ']';
  return bracketed;
}

bool IsLoopback(const std::string& address) {
  std::string a = address;
  if (a.size() > 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
  if (a == "localhost" || a == "::1" || a == "0:0:0:0:0:0:0:1") return true;
  if (a.rfind("::ffff:", 0) == 0) a.erase(0, 7);
  in_addr v4{};
  return ::inet_pton(AF_INET, a.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::vector<std::string> AllowedHosts(const std::string& listen, int port) {
  std::string p = ":";
  p += std::to_string(port);
  std::vector<std::string> hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (!listen.empty() && listen != "127.0.0.1" && listen != "localhost" && listen != "0.0.0.0" && listen != "::")
    hosts.push_back(HostName(listen) + p);
  char name[256] = {};
  // The name array is zeroed and gethostname gets one byte less, so the name always ends in a
  // terminator.
  if ((listen == "0.0.0.0" || listen == "::") && ::gethostname(name, sizeof name - 1) == 0 && name[0])
    hosts.push_back(std::string(name) + p);
  // The port alone, for IP addresses given literally.
  hosts.push_back(p);
  return hosts;
}

namespace {

// Whether `host` is an IPv4 address in dotted decimal or an IPv6 one in brackets.
bool IpLiteral(std::string_view host) {
  unsigned char bytes[16];
  const std::string text(host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                                      : host);
  // A bracketed host is parsed as IPv6 and any other as dotted IPv4, so a bare "::1" is not a
  // literal here.
  return ::inet_pton(host.front() == '[' ? AF_INET6 : AF_INET, text.c_str(), bytes) == 1;
}

}  // namespace

bool HostAllowed(const std::vector<std::string>& allowed, std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.empty() || allowed.empty()) return false;
  if (std::find(allowed.begin(), allowed.end() - 1, lower) != allowed.end() - 1) return true;
  const std::string& port = allowed.back();
  return lower.size() > port.size() && lower.compare(lower.size() - port.size(), port.size(), port) == 0 &&
         IpLiteral(std::string_view(lower).substr(0, lower.size() - port.size()));
}

bool ValidName(std::string_view name) {
  // Refusing ".." means that "a..b" fails, along with the parent directory name itself.
  if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

}  // namespace quenzary::serve
