// mirropackage2xml: writes the contents of one offline package file as XML
// (see Converter.h). Exit codes: 0 usage shown or package converted; 1 the
// conversion failed (missing name, file errors, a bad package, encoder errors).
#include "host/Switches.h"
#include "programs/package2xml/Converter.h"

int main(int argc, char** argv) {
    mirro::TakeProgramArguments(argc, argv);
    return mirro::pkg2xml::RunConverter();
}
