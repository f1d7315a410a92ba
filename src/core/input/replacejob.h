#pragma once

#include "rule.h"

#include <QString>

// One file of a replace run and the rules it gets.
struct ReplaceJob
{
    QString filePath;
    RuleList rules;
};
