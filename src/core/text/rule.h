#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// A rule is (keyword, replacement); a rule list is applied in order, each rule to the result of the ones
// before.
using Rule = QPair<QString, QString>;
using RuleList = QVector<Rule>;
