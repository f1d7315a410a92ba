#pragma once

#include <QTranslator>

// The rule file reader's messages in Chinese, for the window: the reader's own are English, for the command
// line. Among them the names of what is not a regular file (FileKindText). Installed by the window for as
// long as it lives.
class RuleFileMessages : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};
