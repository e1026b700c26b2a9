#pragma once
// Id lists of tasks and switches (schemas, groups, source and target
// databases): integers separated by ",". An empty list means "all".
#include <string>
#include <vector>

namespace mirro {

// Splits text at every ","; an empty text gives an empty list and a "," at the
// very end adds nothing. Each piece, blanks around it ignored, must be an
// integer (decimal, or hexadecimal after "0x"): otherwise EMirrovanError code 1
// ("'x' is not a valid integer value"); a bad list never stands for "all".
std::vector<int> ParseIdList(const std::string& text);

// The ids joined by ",", or "*" for an empty list.
std::string IdListToText(const std::vector<int>& ids);

}  // namespace mirro
