#pragma once

#include "rule.h"

#include <QStringList>

// Rules as a run's record names them, the same for the window and the command line: "keyword" ->
// "replacement", or the quoted keyword alone where every file has replacements of its own; line feeds as
// typed (\n).
namespace RuleLabels {

QStringList ofRules(const RuleList& rules);
QStringList ofKeywords(const RuleList& rules);

} // namespace RuleLabels
