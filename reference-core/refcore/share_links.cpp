// Share links: ss://, vmess://, trojan://, vless://, socks://, http(s):// — one proxy each.
#include "refcore/converter.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace quorvane::refcore {

namespace {

std::string trim(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string percentDecode(const std::string &text)
{
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

int checkedPort(long long port, const std::string &link)
{
    if (port < 1 || port > 65535)
        throw ConvertError("share link " + link.substr(0, link.find("://")) + "://...: port out of range");
    return static_cast<int>(port);
}

int parsePort(const std::string &text, const std::string &link)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
        throw ConvertError("share link " + link.substr(0, link.find("://")) + "://...: invalid port");
    return checkedPort(std::stoll(text), link);
}

// "host:port" or "[v6]:port".
std::pair<std::string, int> splitHostPort(const std::string &text, const std::string &link)
{
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw ConvertError("share link: invalid address");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos)
            throw ConvertError("share link: address without port");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty())
        throw ConvertError("share link: empty host");
    return {host, parsePort(port, link)};
}

Json base(const char *type, const std::string &name, const std::string &host, int port)
{
    Json out = Json::object();
    out["type"] = type;
    out["tag"] = name.empty() ? host + ":" + std::to_string(port) : name;
    out["server"] = host;
    out["server_port"] = port;
    return out;
}

Json tlsObject(const std::string &serverName, bool insecure)
{
    Json tls = Json::object();
    tls["enabled"] = true;
    if (!serverName.empty())
        tls["server_name"] = serverName;
    if (insecure)
        tls["insecure"] = true;
    return tls;
}

Json transportObject(const std::string &network, const std::string &path, const std::string &host)
{
    if (network.empty() || network == "tcp")
        return nullptr;
    Json transport = Json::object();
    transport["type"] = network == "h2" ? std::string("http") : network;
    if (network == "grpc") {
        if (!path.empty())
            transport["service_name"] = path;
        return transport;
    }
    if (!path.empty())
        transport["path"] = path;
    if (!host.empty()) {
        if (network == "ws")
            transport["headers"] = Json {{"Host", host}};
        else
            transport["host"] = Json::array({host});
    }
    return transport;
}

Json parseSs(const std::string &link)
{
    std::string rest = link.substr(5);
    std::string name;
    if (const auto hash = rest.find('#'); hash != std::string::npos) {
        name = percentDecode(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto query = rest.find('?'); query != std::string::npos)
        rest = rest.substr(0, query);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string userinfo;
    std::string address;
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        userinfo = rest.substr(0, at);
        address = rest.substr(at + 1);
        std::string decoded;
        if (decodeBase64(userinfo, decoded) && decoded.find(':') != std::string::npos)
            userinfo = decoded;
        else
            userinfo = percentDecode(userinfo);
    } else {
        std::string decoded;
        if (!decodeBase64(rest, decoded))
            throw ConvertError("share link ss://...: not base64");
        const auto at2 = decoded.rfind('@');
        if (at2 == std::string::npos)
            throw ConvertError("share link ss://...: missing server");
        userinfo = decoded.substr(0, at2);
        address = decoded.substr(at2 + 1);
    }
    const auto colon = userinfo.find(':');
    if (colon == std::string::npos)
        throw ConvertError("share link ss://...: missing method or password");
    const auto [host, port] = splitHostPort(address, link);
    Json out = base("shadowsocks", name, host, port);
    out["method"] = userinfo.substr(0, colon);
    out["password"] = userinfo.substr(colon + 1);
    return out;
}

std::string jsonText(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned())
        return std::to_string(it->get<long long>());
    throw ConvertError(std::string("share link vmess://...: ") + key + " has the wrong type");
}

Json parseVmess(const std::string &link)
{
    std::string decoded;
    if (!decodeBase64(link.substr(8), decoded))
        throw ConvertError("share link vmess://...: not base64");
    Json info;
    try {
        info = Json::parse(decoded);
    } catch (const Json::exception &) {
        throw ConvertError("share link vmess://...: not a JSON object");
    }
    if (!info.is_object())
        throw ConvertError("share link vmess://...: not a JSON object");
    const std::string host = jsonText(info, "add");
    if (host.empty())
        throw ConvertError("share link vmess://...: missing server");
    Json out = base("vmess", jsonText(info, "ps"), host, parsePort(jsonText(info, "port"), link));
    out["uuid"] = jsonText(info, "id");
    const std::string security = jsonText(info, "scy");
    out["security"] = security.empty() ? "auto" : security;
    const std::string aid = jsonText(info, "aid");
    out["alter_id"]
        = aid.empty() || !std::all_of(aid.begin(), aid.end(), ::isdigit) || aid.size() > 6 ? 0 : std::stoi(aid);
    if (jsonText(info, "tls") == "tls") {
        const std::string sni = jsonText(info, "sni");
        out["tls"] = tlsObject(sni.empty() ? jsonText(info, "host") : sni, false);
    }
    if (Json transport = transportObject(jsonText(info, "net"), jsonText(info, "path"), jsonText(info, "host"));
        !transport.is_null())
        out["transport"] = transport;
    return out;
}

// trojan, vless, socks, http: URL form "scheme://user[:pass]@host:port?query#name".
Json parseUrlLink(const std::string &link, const std::string &scheme)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ConvertError("share link " + scheme + "://...: invalid URL");
    const std::string host = url.host().toStdString();
    const int port = checkedPort(url.port(-1) == -1 ? (scheme == "https" ? 443
                                         : scheme == "http"              ? 80
                                                                         : -1)
                                                    : url.port(),
        link);
    const std::string name = url.fragment(QUrl::FullyDecoded).toStdString();
    const QUrlQuery query(url);
    auto param = [&](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
    };
    const std::string user = url.userName(QUrl::FullyDecoded).toStdString();
    const std::string pass = url.password(QUrl::FullyDecoded).toStdString();
    if (scheme == "trojan") {
        if (user.empty())
            throw ConvertError("share link trojan://...: missing password");
        Json out = base("trojan", name, host, port);
        out["password"] = user;
        out["tls"] = tlsObject(param("sni").empty() ? param("peer") : param("sni"), param("allowInsecure") == "1");
        if (Json t = transportObject(
                param("type"), param("path").empty() ? param("serviceName") : param("path"), param("host"));
            !t.is_null())
            out["transport"] = t;
        return out;
    }
    if (scheme == "vless") {
        if (user.empty())
            throw ConvertError("share link vless://...: missing uuid");
        Json out = base("vless", name, host, port);
        out["uuid"] = user;
        if (!param("flow").empty())
            out["flow"] = param("flow");
        const std::string security = param("security");
        if (security == "tls" || security == "reality") {
            Json tls = tlsObject(param("sni"), param("allowInsecure") == "1");
            if (security == "reality")
                tls["reality"] = Json {{"enabled", true}, {"public_key", param("pbk")}, {"short_id", param("sid")}};
            out["tls"] = tls;
        }
        if (Json t = transportObject(
                param("type"), param("path").empty() ? param("serviceName") : param("path"), param("host"));
            !t.is_null())
            out["transport"] = t;
        return out;
    }
    std::string username = user;
    std::string password = pass;
    if (scheme == "socks" && !user.empty() && pass.empty()) {
        std::string decoded;
        if (decodeBase64(user, decoded) && decoded.find(':') != std::string::npos) {
            username = decoded.substr(0, decoded.find(':'));
            password = decoded.substr(decoded.find(':') + 1);
        }
    }
    Json out = base(scheme == "socks" ? "socks" : "http", name, host, port);
    if (!username.empty())
        out["username"] = username;
    if (!password.empty())
        out["password"] = password;
    if (scheme == "https")
        out["tls"] = tlsObject(host, false);
    return out;
}

} // namespace

bool decodeBase64(const std::string &text, std::string &out)
{
    std::string clean;
    for (char c : text) {
        if (c == '-')
            clean += '+';
        else if (c == '_')
            clean += '/';
        else if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    }
    while (!clean.empty() && clean.back() == '=')
        clean.pop_back();
    if (clean.empty() || clean.size() % 4 == 1)
        return false;
    for (char c : clean) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
            return false;
    }
    while (clean.size() % 4 != 0)
        clean += '=';
    auto result
        = QByteArray::fromBase64Encoding(QByteArray::fromStdString(clean), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    out = result.decoded.toStdString();
    return true;
}

Json parseShareLink(const std::string &raw)
{
    const std::string link = trim(raw);
    const auto sep = link.find("://");
    if (sep == std::string::npos)
        throw ConvertError("not a share link");
    std::string scheme = link.substr(0, sep);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "ss")
        return parseSs(link);
    if (scheme == "vmess")
        return parseVmess(link);
    if (scheme == "socks5")
        scheme = "socks";
    if (scheme == "trojan" || scheme == "vless" || scheme == "socks" || scheme == "http" || scheme == "https")
        return parseUrlLink(link, scheme);
    throw ConvertError("unsupported share link scheme \"" + scheme + "\"");
}

std::vector<Json> parseShareLinks(const std::string &text)
{
    std::vector<Json> proxies;
    std::istringstream lines(text);
    std::string line;
    std::string firstError;
    bool sawLink = false;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line.find("://") == std::string::npos)
            continue;
        sawLink = true;
        Json proxy;
        try {
            proxy = parseShareLink(line);
        } catch (const ConvertError &e) {
            // One broken entry does not spoil a subscription; it is reported when nothing is usable.
            if (firstError.empty())
                firstError = e.what();
            continue;
        }
        checkProxyCount(proxies.size() + 1);
        proxies.push_back(std::move(proxy));
    }
    if (sawLink && proxies.empty())
        throw ConvertError(firstError);
    return proxies;
}

} // namespace quorvane::refcore
