/*
 * Turns one package file into XML and sends it to a file or the console. RunConverter prints the
 * banner, answers the help switches and maps exceptions to the exit code; Convert does the work
 * and reports failure only by throwing.
 */
#include "programs/package2xml/Converter.h"

#include <exception>
#include <memory>

#include "base/Format.h"
#include "base/Streams.h"
#include "console/ConsoleDataModule.h"
#include "console/ConsoleOutput.h"
#include "engine/Mirrovan.h"
#include "engine/MirrovanError.h"
#include "host/Switches.h"

namespace mirro::pkg2xml {

std::string UsageText() {
    static const char* const kLines[] = {
        "Usage: mirropackage2xml <package> [/X:[<export>]] [/L:<level>] [/E:<par>=<val>] [/H] [/?]",
        "Description:",
        "  <package> package file name",
        "  <export>  write to export file instead to stdout, if not used use package.xml",
        "  <level>   0..no XML header output, 1{default}..no DOCTYPE, 2..complete header",
        "  <par>=<val> set environment parameter(s)",
        "",
        "WARNING:",
        "Long names containing spaces put as quoted parameter",
    };
    std::string text;
    for (const char* line : kLines) {
        // The separator goes before each line but the first, so the text has no trailing CR LF and
        // the empty line is kept.
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory: "/data.d/pkg" becomes "/data.d/pkg.xml",
    // while "a.tar.gz" becomes "a.tar.xml".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
    return name.substr(0, dot) + ext;
}

namespace {

void Convert() {
    auto replicator = std::make_unique<TMirrovan>();
    std::string packageName;
    if (!GetSwitchValue("", 0, packageName)) throw EMirrovanError("Missing name of package", 2);
    std::string xml;
    {
        // The inner block closes the package before an output file is opened.
        TFileStream package(packageName, TFileMode::OpenRead);
        const int level = TMirroDataModuleC::GetSwitchInt("L", 1);
        // The cast keeps the low 8 bits, so /L:258 acts as level 2.
        xml = replicator->PackageToXml(package, static_cast<uint8_t>(level));
    }
    if (FindSwitch("X:")) {
        std::string outputName = TMirroDataModuleC::GetSwitchStr("X", "");
        if (outputName.empty()) outputName = ChangeFileExt(packageName, ".xml");
        ConsoleWrite("", Format("Exporting to \"{}\"\r\n", ConsoleText(outputName)));
        TFileStream output(outputName, TFileMode::Create);
        // Empty XML still leaves a created file of zero length.
        if (!xml.empty()) output.WriteBuffer(xml.data(), xml.size());
    } else if (FindSwitch("SILENT")) {
        Echo(xml);
    } else {
        ConsoleWrite("", xml);
    }
}

}  // namespace

int RunConverter() {
    EchoBanner();
    EchoLine("Tool exporting offline package to XML");
    EchoLine("");
    // Help is answered before the package name is looked for, so it works without one.
    if (FindSwitch("H") || FindSwitch("?")) {
        EchoLine(UsageText());
        return 0;
    }
    try {
        Convert();
    } catch (const std::exception& e) {
        EchoLine(e.what());
        return 1;
    }
    return 0;
}

}  // namespace mirro::pkg2xml
