#pragma once
// The converter's command line and run (main.cpp only sets the program's
// arguments and returns RunConverter's exit code).
//
//   mirropackage2xml <package> [/X:[<export>]] [/L:<level>] [/SILENT] [/O:<file>] [/H] [/?]
//
// Prints the banner, the title line and an empty line; /H or /? print the
// usage text (exit code 0). Otherwise the package file is rendered
// (TMirrovan::PackageToXml with the header level of /L:, default 1, low 8
// bits) and written to the /X: file (its value, or the package name with the
// extension ".xml"; "Exporting to "<file>"" goes straight to standard output),
// or with /SILENT only to the /O: file, or else to standard output. Any error
// prints its message and gives exit code 1; the output file is only created
// after a successful conversion.
#include <string>

namespace mirro::pkg2xml {

// The usage text as one console line (its lines joined by CR LF).
std::string UsageText();

// The name with its extension (after the last "." of the last path part)
// replaced by ext, or ext appended when it has none.
std::string ChangeFileExt(const std::string& name, const std::string& ext);

int RunConverter();

}  // namespace mirro::pkg2xml
