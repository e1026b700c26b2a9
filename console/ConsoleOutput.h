#pragma once
// Console output of the command-line programs.
//
// ConsoleWrite writes a text to standard output (flushed) or appends it to a
// file (created when missing; errors of the file ignored), under ConsoleLock:
// writers on any thread never interleave within one text. An empty text writes
// nothing.
//
// Echo is what programs and echoing loggers print: unless the switch /SILENT is
// given the text goes to standard output; when /O: has a value the text is
// also appended to that file (under /SILENT too). EchoLine adds CR LF.
// EchoError reports a fault of the program's own (not of a run) as one line
// on standard error, /SILENT or not, and in the /O: file.
// Switches are read from a private copy of the program's parameters, so Echo
// may be called on any thread.
//
// ConsoleText gives the text as written unless SetConsoleLineFeeds(true) was
// called: then each CR LF becomes LF (a service's output read line by line by
// the journal).
#include <mutex>
#include <string>

namespace mirro {

// The process-wide lock of console output. Lock order: a logger's own lock,
// the shared logger lock, then this one.
std::mutex& ConsoleLock();

// Banner texts.
inline constexpr const char* kProductFamily = "Mirrovan Suite";
inline constexpr const char* kProductVersion = "2.0";
inline constexpr const char* kProductBuild = "10.1";

void ConsoleWrite(const std::string& fileName, const std::string& text);
// The text as it goes to the console.
std::string ConsoleText(const std::string& text);
void SetConsoleLineFeeds(bool lineFeedsOnly);
void Echo(const std::string& text);
// Echo(text + CR LF); an empty text writes a line end alone.
void EchoLine(const std::string& text);
void EchoError(const std::string& text);
// "Mirrovan Suite version 2.0 (Build 10.1)" as one line.
std::string BannerText();
void EchoBanner();

}  // namespace mirro
