#pragma once
// TSettingsFileWatch: tells whether the settings file's text has changed on
// disk since it was last loaded (a file written again with the same text is
// no change; the text is compared, not the file's time, which may not move
// between two quick writes). A missing file is no change: Missing reports
// it, so that a file being replaced does not empty the service.
#include <string>

namespace mirro {

class TSettingsFileWatch {
public:
    explicit TSettingsFileWatch(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }
    // The file as it is now is the loaded one.
    void Loaded();
    bool Changed();
    bool Missing() const { return missing_; }

private:
    // False when the file cannot be read.
    bool Read(std::string& text) const;

    std::string fileName_;
    std::string text_;
    bool missing_ = false;
};

}  // namespace mirro
