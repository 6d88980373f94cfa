#pragma once
// Configurations the converter has just answered and already validated as it built them. The
// desktop checks a converted subscription right after storing it; a check of exactly such a text
// takes its verdict from here instead of parsing many megabytes again. Only the few latest
// answers are kept, each until it is checked once.

#include <cstddef>
#include <deque>
#include <string>

namespace quorvane::refcore {

class CheckedAnswers {
public:
    // Answers waiting for their check: two conversions may run at once.
    static constexpr std::size_t capacity = 2;

    // `text` passed the configuration check; the oldest kept answer goes when full.
    void remember(std::string text);
    // Whether `content` is exactly a kept answer; that answer is no longer kept.
    bool take(const std::string &content);
    std::size_t size() const { return _texts.size(); }

private:
    std::deque<std::string> _texts;
};

} // namespace quorvane::refcore
