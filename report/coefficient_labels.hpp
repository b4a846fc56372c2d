#pragma once

// The names of the entries of a coefficient table, as tables of estimates label them: per regime
// i (1-based) and order p, "regime<i>.const" (c_i), "regime<i>.x[t-k]" (b_{i,k}), "regime<i>.z"
// (s_i, the constant's slope in the threshold variable z) and "regime<i>.x[t-k]*z" (g_{i,k}).

#include <string>
#include <vector>

namespace gorva {

// The name of entry `column` (0 .. 2p+1) of row `regime` (0-based) of a table of order p.
std::string coefficient_label(int regime, int column, int p);

// Every entry's name, row after row: R (2p + 2) names.
std::vector<std::string> coefficient_labels(int regimes, int p);

}  // namespace gorva
