#include "presentation/app_window.h"

#include "app_main.h"
#include "i18n/locale_settings.h"
#include "presentation/core_status_view_model.h"
#include "presentation/dialog_host_shell.h"
#include "presentation/qt_window_manager.h"
#include "presentation/shell_view_model.h"
#include "presentation/update_prompt.h"
#include "services/deep_link.h"
#include "services/tray_menu.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTranslator>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// The static QML modules register themselves when their object files are linked: reference
// their registration functions so the linker keeps them.
void qml_register_types_Quorvane_Widgets();
void qml_register_types_Quorvane_Pages();
void qml_register_types_Quorvane_Shell();

namespace quorvane {

namespace {

struct WindowState {
    std::unique_ptr<QQmlApplicationEngine> engine;
    QPointer<QQuickWindow> window;
    std::shared_ptr<QtWindowManager> manager;
    std::unique_ptr<QTranslator> qtTranslator;
    std::unique_ptr<reactive::Effect> languageEffect;
    engine::EngineHost *engineHost = nullptr;
    DialogHostUpdatePresenter updatePresenter;
    DialogHostShellPresenter shellPresenter;
};

WindowState &state()
{
    static WindowState value;
    return value;
}

// The font list of the window: the Windows faces first, then Noto CJK so Chinese renders on Linux.
void setApplicationFont()
{
    for (const QString &file : {u":/quorvane/fonts/MaterialIcons-Regular.ttf"_s,
             u":/quorvane/assets/fonts/MaterialSymbolsOutlined-Subset.ttf"_s,
             u":/quorvane/assets/fonts/MaterialSymbolsRounded-Subset.ttf"_s})
        QFontDatabase::addApplicationFont(file);
    QFont font = QGuiApplication::font();
    font.setFamilies({u"Microsoft YaHei"_s, u"SimSun"_s, u"NotoColorEmoji"_s, u"Segoe UI Emoji"_s,
        u"Noto Sans CJK SC"_s, u"Noto Sans"_s});
    QGuiApplication::setFont(font);
}

// Qt's own texts (text-field menus, standard dialogs) follow the interface language.
void followLanguageWithQtTexts()
{
    WindowState &s = state();
    s.languageEffect = std::make_unique<reactive::Effect>([] {
        const AppLocale locale = LocaleSettings::instance().currentLocale();
        WindowState &s = state();
        if (s.qtTranslator) {
            QCoreApplication::removeTranslator(s.qtTranslator.get());
            s.qtTranslator.reset();
        }
        const QLocale qtLocale(locale == AppLocale::zh ? u"zh_CN"_s : u"en_US"_s);
        // (QLocale::setDefault is left alone: with a Chinese default locale the QML engine keeps a
        // Chinese translator of its own installed after the switch back to English.)
        if (locale == AppLocale::zh) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(qtLocale, u"qt"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(translator.get());
                s.qtTranslator = std::move(translator);
            }
        }
        if (s.engine)
            s.engine->retranslate();
    });
}

// The software scene graph: no GPU is needed, the first frame comes sooner and the program takes
// less than half the memory of OpenGL through a software rasteriser. QSG_RHI_BACKEND or
// QT_QUICK_BACKEND in the environment still choose another.
void chooseRenderer()
{
    if (qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void keepStaticModules()
{
    static volatile auto modules = {
        &qml_register_types_Quorvane_Widgets, &qml_register_types_Quorvane_Pages, &qml_register_types_Quorvane_Shell};
    (void)modules;
}

} // namespace

bool AppWindow::create()
{
    WindowState &s = state();
    if (s.window)
        return true;
    keepStaticModules();
    static const bool styled = [] {
        chooseRenderer();
        QQuickStyle::setStyle(u"Material"_s);
        setApplicationFont();
        return true;
    }();
    (void)styled;
    ShellViewModel::instance().rebind();
    CoreStatusViewModel::instance().rebind();
    s.engine = std::make_unique<QQmlApplicationEngine>();
    s.engine->addImportPath(u"qrc:/qt/qml"_s);
    followLanguageWithQtTexts();
    s.engine->load(QUrl(u"qrc:/qt/qml/Quorvane/Shell/Main.qml"_s));
    const QList<QObject *> roots = s.engine->rootObjects();
    s.window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
    if (!s.window) {
        qCritical("The main window could not be created: no root window came back from Quorvane.Shell");
        s.engine.reset();
        return false;
    }
    s.window->resize(defaultSize);
    s.manager = std::make_shared<QtWindowManager>(s.window);
    setWindowManager(s.manager);
    // For the start-up figures: one line on standard error when the first frame is on screen.
    if (qEnvironmentVariableIsSet("QUORVANE_REPORT_FIRST_FRAME")) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(s.window, &QQuickWindow::frameSwapped, s.window, [connection] {
            std::fputs("quorvane: first frame\n", stderr);
            QObject::disconnect(*connection);
        });
    }
    // The start-up update dialog, and the tray's and deep links' dialogs and pages, appear on this
    // window.
    setUpdatePresenter(&s.updatePresenter);
    setShellPresenter(&s.shellPresenter);
    // The QML engine must go while the application object still exists: left to the static
    // state, it was destroyed after it and crashed the program's end (the tray's Exit).
    static const QMetaObject::Connection teardown
        = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { destroy(); });
    (void)teardown;
    return true;
}

void AppWindow::destroy()
{
    WindowState &s = state();
    setWindowManager(nullptr);
    if (updatePresenter() == &s.updatePresenter)
        setUpdatePresenter(nullptr);
    if (shellPresenter() == &s.shellPresenter)
        setShellPresenter(nullptr);
    s.manager.reset();
    ShellViewModel::instance().unbind();
    CoreStatusViewModel::instance().unbind();
    s.languageEffect.reset();
    delete s.window.data();
    s.engine.reset();
    if (s.qtTranslator) {
        QCoreApplication::removeTranslator(s.qtTranslator.get());
        s.qtTranslator.reset();
    }
}

QQuickWindow *AppWindow::window()
{
    return state().window;
}

QQmlApplicationEngine *AppWindow::engine()
{
    return state().engine.get();
}

engine::EngineHost *AppWindow::engineHost()
{
    return state().engineHost;
}

void AppWindow::setEngineHost(engine::EngineHost *host)
{
    state().engineHost = host;
}

QString AppWindow::windowStatePath()
{
    const AppShellSeams &seams = appShellSeams();
    const QString directory = seams.applicationSupportDirectory ? seams.applicationSupportDirectory()
                                                                : defaultApplicationSupportDirectory();
    return directory + u"/window.ini"_s;
}

QCoro::Task<> AppWindow::prepareWindow(bool hidden)
{
    QQuickWindow *window = state().window;
    if (!window)
        co_return;
    // No system title bar: the rail's logo and the header bar are the drag areas.
    window->setFlags(window->flags() | Qt::FramelessWindowHint | Qt::Window);
    window->setWindowStates(Qt::WindowNoState);
    window->resize(defaultSize);
    state().manager->centerOnCursorScreen();
    window->setMinimumSize(minimumSize);
    state().manager->keepGeometry(windowStatePath());
    window->setColor(Qt::transparent);
    if (!hidden)
        state().manager->show();
}

void AppWindow::installShellSeams()
{
    AppShellSeams seams = appShellSeams();
    seams.prepareWindow = [](bool hidden) { return prepareWindow(hidden); };
    seams.startUi = [] { ShellViewModel::instance().startUi(); };
    seams.initTray = [] { return initTrayOnHost(state().engineHost); };
    seams.initDeepLinks = [] { initDeepLinks(launchArguments()); };
    seams.registerWindowListener = [] {
        if (state().manager)
            state().manager->registerListener();
    };
    setAppShellSeams(std::move(seams));
}

} // namespace quorvane
