#pragma once
// A small subscription as a server sends it and as the core converts it, for import tests.

#include "support/fake_core.h"

#include <QByteArray>

#include <string>

namespace quorvane::test {

inline const QByteArray clashYaml = "proxies:\n  - {name: a, type: socks5, server: 127.0.0.1, port: 1080}\n";
inline const std::string convertedJson = R"({"outbounds":[{"type":"socks","tag":"a"}]})";

// The core converts any subscription to convertedJson and accepts every configuration.
inline void answerImports(FakeCore &core)
{
    core.answer(QStringLiteral("core.convert"), FakeCore::Reply::result(Json {{"json", convertedJson}}));
    core.answer(QStringLiteral("core.checkConfig"), FakeCore::Reply::result(Json::object()));
}

} // namespace quorvane::test
