/*
 * Turns endpoint text into an Endpoint and back, with no I/O. parseEndpoint matches the scheme
 * without regard to case and drops one trailing slash. It then splits host from port at a bracket
 * pair (IPv6) or at the first colon, checks the host with validName or validIpv6 and the port with
 * parsePort. The first check that fails stores its reason through fail and returns nothing.
 * parseListenEndpoint rewrites the forms only a listener may use into a connect form before
 * calling parseEndpoint, and formatEndpoint puts the brackets back for any host holding a colon.
 */
#include "link/endpoint.h"

#include <algorithm>
#include <cctype>

namespace velt::link {

namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kRtuScheme = "rtu+tcp://";

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
           && std::equal(prefix.begin(), prefix.end(), text.begin(),
                         [](char p, char t) { return std::tolower(static_cast<unsigned char>(t)) == p; });
}

// The reason is stored only when the caller passed somewhere to put it; error may be null, as the
// header's default arguments allow.
bool fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

bool validName(std::string_view host)
{
    // A DNS name or a dotted IPv4 address: letters, digits, '-', '_' and '.', at most 253.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-')
        return false;
    // Each character is checked on its own, so a name such as "a..b" or one ending in '.' passes
    // here.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

bool validIpv6(std::string_view host)
{
    // Hex groups and colons (an embedded IPv4 tail and a %zone allowed); the resolver has the last word.
    const std::size_t zone = host.find('%');
    // With no '%', zone is npos and substr keeps the whole host as the address.
    const std::string_view address = host.substr(0, zone);
    // A colon is required, so a bare name put in brackets fails; the 45-character limit counts the
    // address only, not the zone.
    if (address.find(':') == std::string_view::npos || address.size() > 45)
        return false;
    // A '%' needs at least one character after it: "fe80::1%" fails, "fe80::1%eth0" passes, and
    // the zone's characters are not checked further.
    if (zone != std::string_view::npos && zone + 1 >= host.size())
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
}

bool parsePort(std::string_view text, uint16_t& port)
{
    // At most five ASCII digits keeps value under 100000, so the unsigned arithmetic cannot
    // overflow; a sign, a space or an empty port fails.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // "0" and "65536" to "99999" are rejected here, and port is written only on success.
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool looksLikeEndpoint(std::string_view text)
{
    return startsWithNoCase(text, kTcpScheme) || startsWithNoCase(text, kRtuScheme);
}

std::optional<Endpoint> parseEndpoint(std::string_view text, std::string* error)
{
    Endpoint endpoint;
    std::string_view rest;
    if (startsWithNoCase(text, kTcpScheme)) {
        endpoint.kind = EndpointKind::ModbusTcp;
        rest = text.substr(kTcpScheme.size());
    } else if (startsWithNoCase(text, kRtuScheme)) {
        endpoint.kind = EndpointKind::RtuOverTcp;
        rest = text.substr(kRtuScheme.size());
    } else {
        fail(error, "an endpoint starts with tcp:// or rtu+tcp://");
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1); // "tcp://host:502/" as copied from a browser
    std::string_view host;
    std::string_view port;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            fail(error, "the IPv6 address lacks its closing bracket");
            return std::nullopt;
        }
        // "[::1]:502" gives host "::1" and leaves ":502" in after.
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                fail(error, "only :PORT may follow the bracketed address");
                return std::nullopt;
            }
            // An empty port after the colon ("[::1]:") still sets hasPort and then fails in
            // parsePort.
            port = after.substr(1);
            hasPort = true;
        }
        if (!validIpv6(host)) {
            fail(error, "not an IPv6 address in brackets: [" + std::string(host) + "]");
            return std::nullopt;
        }
    } else {
        // Splits at the first colon. A colon left in the port part means an unbracketed IPv6
        // address, reported with that hint instead of as a bad port.
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            hasPort = true;
            if (port.find(':') != std::string_view::npos) {
                fail(error, "an IPv6 address goes in brackets: tcp://[::1]:502");
                return std::nullopt;
            }
        }
        if (host.empty()) {
            fail(error, "the endpoint names no host");
            return std::nullopt;
        }
        if (!validName(host)) {
            fail(error, "not a host name or address: " + std::string(host));
            return std::nullopt;
        }
    }
    if (hasPort) {
        if (!parsePort(port, endpoint.port)) {
            fail(error, "the port is a number from 1 to 65535, not \"" + std::string(port) + "\"");
            return std::nullopt;
        }
    } else if (endpoint.kind == EndpointKind::RtuOverTcp) {
        fail(error, "rtu+tcp:// needs a port: rtu+tcp://HOST:PORT");
        return std::nullopt;
    }
    endpoint.host = std::string(host);
    return endpoint;
}

std::optional<Endpoint> parseListenEndpoint(std::string_view text, std::string* error)
{
    // Checked as a connect endpoint with the loopback host and port 1 standing in for the
    // omitted host and the "any free port" 0, which only a listener may use.
    std::string form(text);
    const std::size_t scheme = form.find("://");
    if (scheme != std::string::npos && form.compare(scheme + 3, 1, ":") == 0)
        form.insert(scheme + 3, "127.0.0.1");
    const bool anyPort = form.size() >= 2 && form.compare(form.size() - 2, 2, ":0") == 0;
    if (anyPort)
        form.back() = '1';
    std::optional<Endpoint> endpoint = parseEndpoint(form, error);
    if (endpoint && anyPort)
        endpoint->port = 0;
    return endpoint;
}

std::string formatEndpoint(const Endpoint& endpoint)
{
    std::string text = endpoint.kind == EndpointKind::ModbusTcp ? std::string(kTcpScheme) : std::string(kRtuScheme);
    // A colon in the host marks an IPv6 address, so the brackets keep it apart from the port's
    // colon. The port is always written, even the default 502.
    if (endpoint.host.find(':') != std::string::npos)
        text += "[" + endpoint.host + "]";
    else
        text += endpoint.host;
    return text + ":" + std::to_string(endpoint.port);
}

} // namespace velt::link
