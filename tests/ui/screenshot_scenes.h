#pragma once
// The scenes of `./dev screenshots`: each is a name, the window size and a set-up that brings a
// started window into the state to be pictured. Pages add theirs in screenshots/*_scenes.cpp with
// QUORVANE_SCREENSHOT_SCENE; every scene is rendered light and dark, in English and Chinese.

#include "ui/ui_harness.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace quorvane::test {

struct ScreenshotScene {
    QString name;
    std::function<void(UiOptions &)> configure; // before start (core answers, window size)
    std::function<void(UiHarness &)> setUp; // after start
};

std::vector<ScreenshotScene> &screenshotScenes();

struct ScreenshotSceneRegistration {
    explicit ScreenshotSceneRegistration(ScreenshotScene scene) { screenshotScenes().push_back(std::move(scene)); }
};

} // namespace quorvane::test

#define QUORVANE_SCREENSHOT_CONCAT2(a, b) a##b
#define QUORVANE_SCREENSHOT_CONCAT(a, b) QUORVANE_SCREENSHOT_CONCAT2(a, b)
#define QUORVANE_SCREENSHOT_SCENE(...)                                                                                 \
    static const ::quorvane::test::ScreenshotSceneRegistration QUORVANE_SCREENSHOT_CONCAT(screenshotScene, __LINE__)(  \
        ::quorvane::test::ScreenshotScene {__VA_ARGS__})
