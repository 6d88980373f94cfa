/*
 * Checks the text catalogue as a list of entries and through its two ways of access, lookup by key
 * and typed members. Entries without arguments give plain strings, the others give a TextTemplate
 * that fills named placeholders. The helpers fill a template with recognisable markers, so the
 * same checks can run over every entry in both languages without knowing its text.
 */
#include "i18n/translations.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

QString section(const QString &key)
{
    // The part before the first dot, so nav.home belongs to nav.
    return key.section(u'.', 0, 0);
}

// A marker per argument ("<error>"), so where each argument lands is visible.
QHash<QString, QString> markers(const QStringList &names)
{
    QHash<QString, QString> values;
    for (const QString &name : names)
        values.insert(name, u'<' + name + u'>');
    return values;
}

// For the text "Failed: {error}" and the name error this gives "Failed: <error>".
QString withMarkers(const QString &text, const QStringList &names)
{
    return TextTemplate(names, text)(markers(names));
}

} // namespace

TEST(Translations, CatalogueHoldsEveryEntryOnceInBothLanguagesAndSectionOrder)
{
    const QList<CatalogueEntry> &entries = Translations::entries();
    // The total is fixed here, so adding or removing an entry means changing this number too.
    ASSERT_EQ(entries.size(), 177);

    QSet<QString> keys;
    QStringList sections;
    for (const CatalogueEntry &entry : entries) {
        SCOPED_TRACE(entry.key.toStdString());
        EXPECT_FALSE(keys.contains(entry.key));
        keys.insert(entry.key);
        // A section's keys stand together, so a section appears once in this list.
        if (sections.isEmpty() || sections.last() != section(entry.key)) {
            // A section that comes back after another one fails here: nav, home, nav would find
            // nav in the list already.
            EXPECT_FALSE(sections.contains(section(entry.key)));
            sections.append(section(entry.key));
        }
        for (const QString &text : {entry.english, entry.chinese}) {
            EXPECT_FALSE(text.trimmed().isEmpty());
            // Every declared argument is used exactly once and no placeholder is left over.
            const QString filled = withMarkers(text, entry.argumentNames);
            // A marker found zero times means that the translation dropped the argument or
            // misspelt it; two mean that it is repeated.
            for (const QString &name : entry.argumentNames)
                EXPECT_EQ(filled.count(u'<' + name + u'>'), 1) << filled.toStdString();
            // A brace left over is a placeholder whose name was not declared, so catalogue texts
            // cannot contain literal braces.
            EXPECT_FALSE(filled.contains(u'{') || filled.contains(u'}')) << filled.toStdString();
        }
    }
    // The order is part of the check: a new section has to be added here at its place in the
    // catalogue.
    EXPECT_EQ(sections,
        (QStringList {u"nav"_s, u"home"_s, u"mode"_s, u"proxies"_s, u"profiles"_s, u"settings"_s, u"about"_s,
            u"dialogs"_s, u"tray"_s, u"core"_s, u"deepLink"_s, u"startup"_s, u"common"_s}));
}

TEST(Translations, LookupByKeyGivesTheTextOfItsLanguage)
{
    for (AppLocale locale : allAppLocales) {
        const Translations &texts = Translations::forLocale(locale);
        EXPECT_EQ(texts.locale(), locale);
        for (const CatalogueEntry &entry : Translations::entries()) {
            SCOPED_TRACE(entry.key.toStdString());
            const QString expected = locale == AppLocale::en ? entry.english : entry.chinese;
            const std::optional<CatalogueValue> value = texts.lookup(entry.key);
            ASSERT_TRUE(value.has_value());
            // The declared arguments decide which type lookup returns, and std::get would throw on
            // the wrong one, so each branch asserts the type first.
            if (entry.argumentNames.isEmpty()) {
                ASSERT_TRUE(std::holds_alternative<QString>(*value));
                EXPECT_EQ(std::get<QString>(*value), expected);
            } else {
                ASSERT_TRUE(std::holds_alternative<TextTemplate>(*value));
                const TextTemplate &operation = std::get<TextTemplate>(*value);
                EXPECT_EQ(operation.argumentNames(), entry.argumentNames);
                // The looked-up template and one built afresh from the entry's text must give the
                // same result for the same markers.
                EXPECT_EQ(operation(markers(entry.argumentNames)), withMarkers(expected, entry.argumentNames));
            }
        }
    }
}

TEST(Translations, UnknownKeysGiveNothing)
{
    const Translations &texts = Translations::forLocale(AppLocale::en);
    // Only a complete key in its exact case is found; a bare section or an extra part gives
    // nothing. The underscore in delete_ belongs to the C++ member alone, since delete is a
    // reserved word, and is not part of the key.
    for (const QString &key : {u""_s, u"nav"_s, u"nav."_s, u"nav.unknown"_s, u"nav.home.extra"_s, u"NAV.HOME"_s,
             u"dialogs.delete_"_s, u".home"_s})
        EXPECT_FALSE(texts.lookup(key).has_value()) << key.toStdString();
}

TEST(Translations, TypedAccessorsInBothLanguages)
{
    const Translations &zh = Translations::forLocale(AppLocale::zh);
    const Translations &en = Translations::forLocale(AppLocale::en);
    struct Case {
        QString english;
        QString chinese;
        QString expectedEnglish;
        QString expectedChinese;
    };
    // Each row pairs the member or call in both languages with its literal text, so a member bound
    // to the wrong entry shows up even where the catalogue itself is sound.
    const Case cases[] = {
        {en.nav.home, zh.nav.home, u"Home"_s, u"首页"_s},
        {en.dialogs.delete_, zh.dialogs.delete_, u"Delete"_s, u"删除"_s},
        {en.settings.portValidationError, zh.settings.portValidationError, u"Enter a port between 1-65535"_s,
            u"请输入 1-65535 之间的端口号"_s},
        {en.proxies.switchFailed(u"timeout"), zh.proxies.switchFailed(u"timeout"), u"Failed to switch proxy: timeout"_s,
            u"切换代理失败: timeout"_s},
        {en.profiles.confirmDeleteMessage(u"Work"), zh.profiles.confirmDeleteMessage(u"Work"), u"Delete \"Work\"?"_s,
            u"确定要删除「Work」吗？"_s},
        {en.profiles.configExists(u"a"), zh.profiles.configExists(u"a"), u"Profile \"a\" already exists"_s,
            u"配置「a」已存在"_s},
        {en.profiles.configValidationFailed(u"bad port"), zh.profiles.configValidationFailed(u"bad port"),
            u"Config validation failed: bad port"_s, u"配置校验失败: bad port"_s},
        {en.about.versionInfo(u"1.2.0", u"1.3.0"), zh.about.versionInfo(u"1.2.0", u"1.3.0"),
            u"Current: 1.2.0\nLatest: 1.3.0"_s, u"当前版本: 1.2.0\n最新版本: 1.3.0"_s},
        {en.startup.currentAndLatest(u"1.2.0", u"1.3.0"), zh.startup.currentAndLatest(u"1.2.0", u"1.3.0"),
            u"Current: 1.2.0\nLatest: 1.3.0"_s, u"当前版本: 1.2.0\n最新版本: 1.3.0"_s},
        {en.core.connectionFailed(u"pipe"), zh.core.connectionFailed(u"pipe"), u"Core connection failed: pipe"_s,
            u"内核连接失败: pipe"_s},
        {en.deepLink.confirmImport(u"Sub"), zh.deepLink.confirmImport(u"Sub"), u"Import profile \"Sub\"?"_s,
            u"是否导入订阅「Sub」？"_s},
        // A value that looks like a placeholder is copied, never expanded again.
        {en.core.initFailed(u"{error} {name} {"), zh.core.initFailed(u"{error} {name} {"),
            u"Core initialization failed: {error} {name} {"_s, u"内核初始化失败: {error} {name} {"_s},
        {en.deepLink.importFailed(QString()), zh.deepLink.importFailed(QString()), u"Profile import failed: "_s,
            u"订阅导入失败: "_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.english, c.expectedEnglish);
        EXPECT_EQ(c.chinese, c.expectedChinese);
    }
    // Entries that no screen shows yet stay in the catalogue.
    EXPECT_EQ(en.home.vpnNotConnected, u"VPN Not Connected"_s);
    EXPECT_EQ(zh.about.removeElevationMacDesc, u"删除提权内核并切换到内置内核"_s);
}

TEST(Translations, OperationFromLookupTakesNamedArguments)
{
    const std::optional<CatalogueValue> value = Translations::forLocale(AppLocale::en).lookup(u"about.versionInfo");
    // Both conditions must hold before std::get below: an empty optional must not be dereferenced,
    // and a plain string would make std::get throw.
    ASSERT_TRUE(value && std::holds_alternative<TextTemplate>(*value));
    const TextTemplate &versionInfo = std::get<TextTemplate>(*value);
    EXPECT_EQ(versionInfo.argumentNames(), (QStringList {u"current"_s, u"latest"_s}));
    // Order of the named values does not matter; unknown names are ignored, missing ones read empty.
    EXPECT_EQ(versionInfo({{u"latest"_s, u"1.3.0"_s}, {u"current"_s, u"1.2.0"_s}, {u"error"_s, u"x"_s}}),
        u"Current: 1.2.0\nLatest: 1.3.0"_s);
    // The text around a missing argument stays, here the label and the space after it.
    EXPECT_EQ(versionInfo({{u"current"_s, u"1.2.0"_s}}), u"Current: 1.2.0\nLatest: "_s);
}

TEST(TextTemplate, BracesThatAreNotArgumentsStayLiteral)
{
    // Only a declared name directly between braces is replaced. With a = 1, {a} becomes 1, while
    // {b}, {} and the unclosed {a stay as they are. In {{a}} the inner pair is the placeholder, so
    // the outer braces remain and the result is {1}.
    const TextTemplate text({u"a"_s}, u"{a}{b} {} {a {{a}}"_s);
    EXPECT_EQ(text({{u"a"_s, u"1"_s}}), u"1{b} {} {a {1}"_s);
}
