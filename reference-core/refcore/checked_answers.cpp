/*
 * Keeps the texts in order of arrival: remember() drops the front one when full, and take() erases
 * the first text equal in full.
 */
#include "refcore/checked_answers.h"

#include <algorithm>

namespace quorvane::refcore {

void CheckedAnswers::remember(std::string text)
{
    if (_texts.size() == capacity)
        _texts.pop_front();
    _texts.push_back(std::move(text));
}

bool CheckedAnswers::take(const std::string &content)
{
    const auto found = std::find(_texts.begin(), _texts.end(), content);
    if (found == _texts.end())
        return false;
    _texts.erase(found);
    return true;
}

} // namespace quorvane::refcore
