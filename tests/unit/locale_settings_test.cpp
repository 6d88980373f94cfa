/*
 * Checks how language tags become one of two supported locales and how that choice reaches code
 * that reads the catalogue. The first tests cover plain functions: a tag is split into language,
 * script and region, then resolved to zh or en, with zh as the answer for anything else. The
 * fixture tests change the process-wide LocaleSettings instance, and TearDown puts it back.
 */
#include "i18n/locale_settings.h"
#include "reactive/effect.h"
#include "utils/format.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

class LocaleSettingsTest : public ::testing::Test {
protected:
    // The instance outlives each test, so the device source and the locale are both reset;
    // otherwise a test that expects zh at its start would depend on what ran before it.
    void TearDown() override
    {
        LocaleSettings::instance().setDeviceLocalesSource({});
        LocaleSettings::instance().setLocale(baseLocale);
    }
};

} // namespace

TEST(AppLocale, ParsesTagsOfBothStyles)
{
    struct Case {
        QString tag;
        std::optional<LocaleTag> parsed;
    };
    // Case is normalised part by part: zh_hans_cn gives zh, Hans, CN. An encoding, a modifier or a
    // trailing variant such as POSIX is dropped. A bad language part fails the whole tag, while
    // the unusable x in en-x only leaves script and region empty.
    const Case cases[] = {
        {u"zh"_s, LocaleTag {u"zh"_s, {}, {}}},
        {u"EN"_s, LocaleTag {u"en"_s, {}, {}}},
        {u"en_GB"_s, LocaleTag {u"en"_s, {}, u"GB"_s}},
        {u"zh-Hant-TW"_s, LocaleTag {u"zh"_s, u"Hant"_s, u"TW"_s}},
        {u"zh_hans_cn"_s, LocaleTag {u"zh"_s, u"Hans"_s, u"CN"_s}},
        {u"zh-Hant"_s, LocaleTag {u"zh"_s, u"Hant"_s, {}}},
        {u"es-419"_s, LocaleTag {u"es"_s, {}, u"419"_s}},
        {u"zh_CN.UTF-8@pinyin"_s, LocaleTag {u"zh"_s, {}, u"CN"_s}},
        {u"en-US-POSIX"_s, LocaleTag {u"en"_s, {}, u"US"_s}},
        {u" fr-FR "_s, LocaleTag {u"fr"_s, {}, u"FR"_s}},
        {u"en-x"_s, LocaleTag {u"en"_s, {}, {}}},
        {u""_s, std::nullopt},
        {u"C"_s, std::nullopt},
        {u"-en"_s, std::nullopt},
        {u"e1"_s, std::nullopt},
        {u"中文"_s, std::nullopt},
        {u"abcdefghi"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseLocaleTag(c.tag), c.parsed) << c.tag.toStdString();
}

TEST(AppLocale, ResolvesByLanguageWithChineseAsTheBase)
{
    // The whole language part has to match, so english is not taken for en.
    const std::pair<QString, AppLocale> tags[] = {
        {u"zh"_s, AppLocale::zh},
        {u"en"_s, AppLocale::en},
        {u"zh-TW"_s, AppLocale::zh},
        {u"zh-Hant"_s, AppLocale::zh},
        {u"en-GB"_s, AppLocale::en},
        {u"en_US.UTF-8"_s, AppLocale::en},
        {u"fr-FR"_s, AppLocale::zh},
        {u""_s, AppLocale::zh},
        {u"system"_s, AppLocale::zh},
        {u"english"_s, AppLocale::zh},
    };
    for (const auto &[tag, locale] : tags)
        EXPECT_EQ(resolveLocaleTag(tag), locale) << tag.toStdString();

    // Entries with an unsupported language are skipped, not resolved to zh on the spot: fr-FR
    // followed by en-US gives en. Among supported ones the earliest wins.
    const std::pair<QStringList, AppLocale> lists[] = {
        {{}, AppLocale::zh},
        {{u"fr-FR"_s}, AppLocale::zh},
        {{u"fr-FR"_s, u"en-US"_s}, AppLocale::en},
        {{u"en-GB"_s, u"zh-CN"_s}, AppLocale::en},
        {{u"C"_s, u"zh-Hant-TW"_s, u"en"_s}, AppLocale::zh},
    };
    for (const auto &[list, locale] : lists)
        EXPECT_EQ(resolvePreferredLocales(list), locale) << list.join(u',').toStdString();

    const QList<QLocale> supported = AppLocaleUtils::supportedLocales();
    ASSERT_EQ(supported.size(), 2);
    EXPECT_EQ(supported[0].language(), QLocale::Chinese);
    EXPECT_EQ(supported[1].language(), QLocale::English);
}

TEST_F(LocaleSettingsTest, DeviceLocaleAndRawTagsDecideTheCurrentLocale)
{
    LocaleSettings &settings = LocaleSettings::instance();
    EXPECT_EQ(settings.locale().peek(), AppLocale::zh);

    settings.setDeviceLocalesSource([] { return QStringList {u"de-DE"_s, u"en-GB"_s}; });
    settings.useDeviceLocale();
    EXPECT_EQ(settings.currentLocale(), AppLocale::en);

    settings.setLocaleRaw(u"zh-Hant-TW");
    EXPECT_EQ(settings.currentLocale(), AppLocale::zh);
    settings.setLocaleRaw(u"en");
    EXPECT_EQ(settings.currentLocale(), AppLocale::en);
    // A stored value that is no supported language falls back to the base.
    settings.setLocaleRaw(u"fr");
    EXPECT_EQ(settings.currentLocale(), AppLocale::zh);

    settings.setDeviceLocalesSource([] { return QStringList {u"fr-FR"_s}; });
    // The locale is already zh here, so it is moved to en first; otherwise the fallback could pass
    // without useDeviceLocale doing anything.
    settings.setLocale(AppLocale::en);
    settings.useDeviceLocale();
    EXPECT_EQ(settings.currentLocale(), AppLocale::zh);
}

TEST_F(LocaleSettingsTest, ReadersOfTheCatalogueRenderAgainOnAChangeOfLocale)
{
    LocaleSettings &settings = LocaleSettings::instance();
    QStringList rendered;
    // The effect runs once on construction, which gives the first Chinese entry, and again when
    // the locale it read changes. The list is declared before it because the lambda appends by
    // reference.
    reactive::Effect effect([&] { rendered.append(t().tray.exit + u' ' + modeLabel(u"global"_s)); });

    settings.setLocale(AppLocale::en);
    settings.setLocaleRaw(u"en-GB"); // same locale: no new render
    settings.setLocaleRaw(u"zh");
    EXPECT_EQ(rendered, (QStringList {u"退出 全局"_s, u"Exit Global"_s, u"退出 全局"_s}));
}
