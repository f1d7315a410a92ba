/*
 * Supplies Chinese wording for the errors reported under three translation contexts, from a table
 * keyed by the English source text. A lookup first checks the context, then the text, and answers
 * with a null string where either is unknown.
 */
#include "rulefilemessages.h"

#include <QHash>

namespace {

const QHash<QByteArray, const char*>& messages()
{
    // Keys are compared byte for byte, trailing space included: a source text reworded elsewhere
    // no longer matches and shows in English. Keep %1 and %2 in the Chinese, as they are filled in
    // after translation.
    static const QHash<QByteArray, const char*> table{
        {"cannot be read: ", "无法读取："},
        {"cannot be decoded (neither UTF-8, UTF-16 nor GBK)", "无法识别编码（不是 UTF-8、UTF-16 或 GBK）"},
        {"a keyword without a replacement field (keyword,replacement)",
         "只有关键字，没有替换内容（应为：关键字,替换内容）"},
        {"no tab between keyword and replacement", "关键字与替换内容之间没有制表符"},
        {"more than two fields (keyword, replacement)", "多于两列（应为：关键字、替换内容）"},
        {"empty keyword", "关键字为空"},
        {"no header row naming the files", "没有列出文件的表头行"},
        {"the header row names no file", "表头行没有列出文件"},
        {"column %1 of the header names no file", "表头第 %1 列没有文件名"},
        {"the header names the file %1 twice", "表头两次列出文件 %1"},
        {"column %1 of the header names a file outside the grid's folder: %2",
         "表头第 %1 列的文件不在表格文件所在的文件夹中：%2"},
        {"more cells than the header names files", "单元格比表头列出的文件多"},
        {"text after the closing quote of a field", "引号结束后还有文字"},
        {"a quoted field is not closed", "引号没有结束"},
        {"larger than %1 MB, the most a rule file may hold", "大于规则文件的上限 %1 MB"},
        {"not a regular file (%1)", "不是普通文件（%1）"},
        {"folder", "目录"},
        {"character device", "字符设备"},
        {"block device", "块设备"},
        {"named pipe", "命名管道"},
        {"socket", "套接字"},
        {"special file", "特殊文件"},
    };
    return table;
}

} // namespace

QString RuleFileMessages::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Short keys such as "folder" could also occur in other contexts, which must keep their own
    // wording.
    if (qstrcmp(context, "RuleFile") != 0 && qstrcmp(context, "CsvReader") != 0 &&
        qstrcmp(context, "FileKind") != 0)
        return QString();
    const char* chinese = messages().value(QByteArray(sourceText));
    // Qt takes a null string as "not translated" and asks the next translator.
    return chinese ? QString::fromUtf8(chinese) : QString();
}
