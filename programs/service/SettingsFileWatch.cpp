/*
 * Keeps the last accepted text of the settings file and compares fresh reads with it.
 */
#include "programs/service/SettingsFileWatch.h"

#include <fstream>
#include <iterator>

namespace mirro {

bool TSettingsFileWatch::Read(std::string& text) const {
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void TSettingsFileWatch::Loaded() {
    text_.clear();
    missing_ = !Read(text_);
}

bool TSettingsFileWatch::Changed() {
    std::string text;
    missing_ = !Read(text);
    // A missing file leaves text_ alone, so the same text coming back later is no change.
    if (missing_ || text == text_) return false;
    text_ = std::move(text);
    return true;
}

}  // namespace mirro
