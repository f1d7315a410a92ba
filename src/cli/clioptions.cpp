/*
 * Turns the command line into the option fields, or into an error text and an outcome that says
 * why no run follows. One pass goes over the arguments with an index that is shared by pointer, so
 * that the code storing an option can also consume the words belonging to it. Long options, with
 * or without an inline value, and bundled short ones are reduced to the same form before they are
 * stored. Rules about which options go together are tested once, after the whole line has been
 * read.
 */
#include "clioptions.h"

#include "clitext.h"

namespace {

// Options followed by exactly one value, in every spelling they have. An option that is missing
// here is handled as a flag: it would refuse "=value" and leave its value empty. -e and --rule are
// kept out because they take two words; takesValue adds them.
const QStringList valueOptions{
    QStringLiteral("--rules"),    QStringLiteral("--grid"),        QStringLiteral("--glob"),
    QStringLiteral("--encoding"), QStringLiteral("--fallback"),    QStringLiteral("--line-ends"),
    QStringLiteral("--report"),   QStringLiteral("--jobs"),        QStringLiteral("-j"),
    QStringLiteral("--backup"),   QStringLiteral("--to-encoding"),
};

} // namespace

// Stops at the first thing that decides the outcome: "-n --help --bogus" gives Help, while
// "--bogus --help" is a usage error. Help and Version skip checkCombination, so they need no rules
// or files. Fields set before an early return keep their values.
CliOptions::Outcome CliOptions::parse(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Files and folders may stand between options. A single "-" is kept as an input like any
        // name.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            inputs.append(argument);
            continue;
        }
        // Only the first "--" is dropped; the test above takes a later one as an input, along with
        // names such as "-notes.txt".
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("--help"))
            return Outcome::Help;
        if (argument == QLatin1String("--version"))
            return Outcome::Version;
        if (argument.startsWith(QLatin1String("--"))) {
            // The first "=" splits, so "--glob=a=b.txt" gives the pattern "a=b.txt".
            const int equals = argument.indexOf(QLatin1Char('='));
            // Kept apart from the value itself because "--backup=" has an inline value that is
            // empty, and the next argument must not be taken for it.
            const bool hasInlineValue = equals > 0;
            if (!takeOption(hasInlineValue ? argument.left(equals) : argument, arguments, &i,
                            hasInlineValue ? argument.mid(equals + 1) : QString(), hasInlineValue))
                return Outcome::UsageError;
            continue;
        }
        // Short options may be bundled: "-nq" is "-n -q"; one that takes a value ends the bundle, the rest
        // being its value ("-rj4").
        for (int letter = 1; letter < argument.size(); ++letter) {
            const QString name = QLatin1Char('-') + argument.at(letter);
            if (name == QLatin1String("-h"))
                return Outcome::Help;
            if (name == QLatin1String("-V"))
                return Outcome::Version;
            const QString rest = argument.mid(letter + 1);
            if (!takesValue(name)) {
                // An unknown letter also counts as a flag here and is refused by takeOption.
                if (!takeOption(name, arguments, &i, QString(), false))
                    return Outcome::UsageError;
                continue;
            }
            // With nothing left in the bundle the value is the next argument, so "-qj 4" equals
            // "-qj4".
            if (!takeOption(name, arguments, &i, rest, !rest.isEmpty()))
                return Outcome::UsageError;
            // The remaining characters were the value and must not be read as further options.
            break;
        }
    }
    return checkCombination() ? Outcome::Run : Outcome::UsageError;
}

// Covers options with one value and with two, and expects the name with its dashes and without
// "=value". An unknown name gives false.
bool CliOptions::takesValue(const QString& name)
{
    return valueOptions.contains(name) || name == QLatin1String("-e") || name == QLatin1String("--rule");
}

// Tells from one argument alone whether the word after it belongs to it: true for "--jobs" and
// "-qj", false for "--jobs=4", "-j4" and "-". It does not tell how many words follow, which is two
// for -e. The argument is expected to be one that begins with a dash.
bool CliOptions::takesNextArgument(const QString& argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return !argument.contains(QLatin1Char('=')) && takesValue(argument);
    // A bundle's last letter takes the next argument where it takes a value.
    return argument.size() >= 2 && takesValue(QLatin1Char('-') + argument.back());
}

// Stores one option. On entry *index is the position of the option itself; on success it is that
// of the last word consumed, so the loop in parse steps on to the next unread argument. On failure
// error holds the message and false is returned.
bool CliOptions::takeOption(const QString& name, const QStringList& arguments, int* index,
                            const QString& inlineValue, bool hasInlineValue)
{
    if (name == QLatin1String("-e") || name == QLatin1String("--rule")) {
        // Both words must follow as arguments of their own, so an inline value is refused. With
        // the option at index 0, at least three arguments are needed.
        if (hasInlineValue || *index + 2 >= arguments.size()) {
            error = CliText::text("%1 takes two arguments: KEYWORD REPLACEMENT").arg(name);
            return false;
        }
        // Only the keyword is tested; an empty replacement is accepted. Neither word is checked
        // for a leading dash, so "-e -n x" is a rule for the keyword "-n".
        if (arguments.at(*index + 1).isEmpty()) {
            error = CliText::text("empty keyword in %1").arg(name);
            return false;
        }
        // A typed rule fills the first two fields and --rules only the third. Both go into one
        // list, which keeps the order in which they were given.
        ruleSources.append({arguments.at(*index + 1), arguments.at(*index + 2), QString()});
        *index += 2;
        return true;
    }

    // An unknown name is a flag here too, so it consumes no argument before the last branch
    // refuses it.
    const bool flag = !takesValue(name);
    if (flag && hasInlineValue) {
        error = CliText::text("option %1 takes no value").arg(name);
        return false;
    }
    QString value = inlineValue;
    if (!flag && !hasInlineValue) {
        if (*index + 1 >= arguments.size()) {
            error = CliText::text("option %1 needs a value").arg(name);
            return false;
        }
        // The next argument is taken whatever it looks like: in "--glob -n" the pattern is "-n",
        // and parse does not see it as an option.
        value = arguments.at(++*index);
    }

    if (name == QLatin1String("-r") || name == QLatin1String("--recursive")) {
        recursive = true;
    } else if (name == QLatin1String("-n") || name == QLatin1String("--dry-run")) {
        dryRun = true;
    } else if (name == QLatin1String("-q") || name == QLatin1String("--quiet")) {
        quiet = true;
    } else if (name == QLatin1String("--keep-bom")) {
        keepByteOrderMark = true;
    } else if (name == QLatin1String("--only-matching")) {
        onlyMatching = true;
    } else if (name == QLatin1String("--rules")) {
        ruleSources.append({QString(), QString(), value});
    } else if (name == QLatin1String("--grid")) {
        // A second grid is refused, whereas for single values such as --report or --encoding the
        // last one given wins.
        if (!gridFile.isEmpty()) {
            error = CliText::text("--grid can be given once only");
            return false;
        }
        gridFile = value;
    } else if (name == QLatin1String("--glob")) {
        globs.append(value);
    } else if (name == QLatin1String("--encoding")) {
        // Stored as typed. Unlike --to-encoding, the name is not checked during parsing, and the
        // same holds for --fallback.
        encoding = value;
    } else if (name == QLatin1String("--to-encoding")) {
        // fromName writes the target straight into convertTo, which checkCombination later
        // compares with Keep.
        if (!OutputEncoding::fromName(value, &convertTo)) {
            error = CliText::text("--to-encoding takes keep, utf-8, utf-8-bom, gbk, gb18030, big5 or "
                                  "utf-16le-bom, not \"%1\"")
                        .arg(value);
            return false;
        }
    } else if (name == QLatin1String("--fallback")) {
        fallback = value;
    } else if (name == QLatin1String("--line-ends")) {
        // The three words are matched exactly, so "CRLF" is refused.
        if (value == QLatin1String("crlf")) {
            lineEnds = RewriteOptions::LineEnds::CrLf;
        } else if (value == QLatin1String("lf")) {
            lineEnds = RewriteOptions::LineEnds::Lf;
        } else if (value == QLatin1String("keep")) {
            lineEnds = RewriteOptions::LineEnds::Keep;
        } else {
            error = CliText::text("--line-ends takes crlf, lf or keep, not \"%1\"").arg(value);
            return false;
        }
    } else if (name == QLatin1String("--report")) {
        // The ending is tested while parsing, so a wrong one is reported before a run starts. Case
        // does not matter: "DONE.JSON" passes.
        if (!value.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) &&
            !value.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
            error = CliText::text("--report needs a file name ending in .csv or .json: %1").arg(value);
            return false;
        }
        reportFile = value;
    } else if (name == QLatin1String("--backup")) {
        backupFolder = value;
    } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
        bool number = false;
        // toInt clears number for text such as "4x" and for values beyond int. Zero and negative
        // numbers do convert, which is why the range is tested as well.
        jobs = value.toInt(&number);
        if (!number || jobs < 1) {
            error = CliText::text("%1 needs a positive whole number, not \"%2\"").arg(name, value);
            return false;
        }
    } else {
        // Reached by names that no branch above knows. A new option needs a branch here and, if it
        // takes a value, an entry in valueOptions.
        error = CliText::text("unknown option %1").arg(name);
        return false;
    }
    return true;
}

// Runs after the last argument because rules, options and inputs may come in any order. The first
// conflict found sets error.
bool CliOptions::checkCombination()
{
    // A grid replaces both other sources, so it is settled first and returns early; the tests
    // further down would otherwise demand the rules and inputs that are forbidden here.
    if (!gridFile.isEmpty()) {
        if (!ruleSources.isEmpty()) {
            error = CliText::text("--grid brings its own rules: no --rule or --rules with it");
            return false;
        }
        if (!inputs.isEmpty()) {
            error = CliText::text("--grid names its files in its header: no files or folders with it");
            return false;
        }
        return true;
    }
    // A conversion alone is a run of its own.
    if (ruleSources.isEmpty() && convertTo == OutputEncoding::Target::Keep) {
        // "--to-encoding gbk a.txt" passes without rules, but "--to-encoding keep" asks for no
        // conversion and ends here. Other settings, such as --line-ends, do not stand in for a
        // rule either.
        error = CliText::text("no rules: give --rule KEYWORD REPLACEMENT, --rules FILE or --grid FILE.csv");
        return false;
    }
    if (inputs.isEmpty()) {
        error = CliText::text("no files or folders given");
        return false;
    }
    return true;
}

// A raw string, so backslashes and quotes reach the terminal as written and "\n" stays two
// characters. The text must not contain a closing parenthesis directly followed by a double quote,
// which would end the literal. Nothing here is generated from valueOptions or takeOption, so a
// changed option, default or exit status has to be edited in this text as well. The text ends with
// its own line break.
QString CliOptions::helpText()
{
    return CliText::text(R"(Usage: darvio [OPTION]... FILE|FOLDER...
       darvio [OPTION]... --grid GRID.csv

Rewrites text files in place with literal keyword -> replacement rules, applied
in order, each to the result of the ones before (the engine of the Darvio
window). A folder contributes its .txt files. Every file is checked and written
through a temporary file (UTF-8 and code-page files over 8 MiB piece by piece,
in bounded memory); a file that cannot be done is left as it was and reported.

Rules (applied in the order given; "\n" typed in a rule stands for a line break):
  -e, --rule KEYWORD REPLACEMENT   one rule; the two words may hold any character
      --rules FILE        rules from a file: FILE.csv as CSV (keyword,replacement),
                          any other name tab-separated (keyword<TAB>replacement);
                          UTF-8 with or without byte-order mark, or GBK; every
                          row is a rule (no header row), and a file without
                          rules is refused
      --grid GRID.csv     per-file replacements: the header row names the files
                          (relative to the grid's folder, and inside it), the
                          first column holds the keywords, each file's column its
                          replacements

Files:
  -r, --recursive         folders with their sub-folders
      --glob PATTERN      in folders, take the files whose names match PATTERN
                          (e.g. "*.md"; repeatable) instead of *.txt; folders
                          that hold no such file are an error: no files found

Encoding:
      --encoding NAME     utf-8 (default), ansi (the system's code page), gbk,
                          gb18030, big5, utf-16le, ... or auto: per file, a
                          byte-order mark decides, else UTF-8 if the bytes are
                          valid UTF-8, else GB18030 (read as GBK where GBK
                          holds it), Big5, Shift_JIS, EUC-JP or EUC-KR where
                          the detector names it from the first 64 KB and the
                          whole file fits it, else the fallback (GB18030 after a
                          GBK fallback); every file is written back in its own
                          encoding, a marked file keeps its mark
      --fallback NAME     for auto (default, and for utf-8: the system's code
                          page, GBK where that is UTF-8)
                          UTF-16 or UTF-32 named here or as --encoding reads
                          files without byte-order mark: their zero bytes are text

Form of the rewritten files (default: the window's, CR LF, no byte-order mark,
every file rewritten):
      --line-ends crlf|lf|keep   keep: the file's own, from its first line end
                          (CR LF, LF or a lone CR), every line end written so
      --keep-bom          a file read through a byte-order mark keeps one
      --to-encoding NAME  write every file in NAME instead of the encoding it
                          was read in: keep (default), utf-8, utf-8-bom, gbk,
                          gb18030, big5, utf-16le-bom (the last two with their
                          byte-order mark); may stand alone, without rules. A
                          file holding a character NAME lacks is left as it was
                          and reported with that character, its line and column
      --only-matching     a file where no rule matched stays as it was

Run:
  -n, --dry-run           write nothing; show per file the matches of each rule
                          and whether it would fail and why
      --report FILE       one record per file, FILE.csv or FILE.json: path,
                          status, encodings read and written, bytes before and
                          after, matches per rule, reason
      --backup FOLDER     keep the old content of every file rewritten in a private
                          run folder FOLDER/<time>/, to take the run back with
                          darvio undo; on the files' own file system the old
                          file itself is kept (no copy, no time), elsewhere a
                          copy; a file whose old content cannot be kept is not
                          rewritten. A dry run keeps nothing
  -j, --jobs N            files rewritten at once (default: by the processors)
  -q, --quiet             no progress and no summary; failures still on stderr
  -h, --help              this text
  -V, --version           the version

Short options may be bundled: -nq is -n -q, -qj4 is -q -j 4.

Ctrl+C (or SIGTERM) stops a run: the files being written are finished, no other
is started; the summary, the report and the backup's record follow. The summary
counts the matches of the files written and shows the first 20 rules, quoted,
with \" \\ \n \r \t escapes; the report has them all.

Taking a run back (runs made with --backup):
  darvio undo [--force] [-n] [-q] RUNFOLDER | --last FOLDER
                          puts every file of the run back, each in one step,
                          keeping owner, mode, attributes and hard links; a file
                          changed since the run is left as it is and reported
                          (--force: put back anyway); a file already as before
                          is left alone, so undo can be repeated; -n shows what
                          would be done
  darvio backups FOLDER [--prune N]
                          the runs kept in FOLDER (time, files, bytes, rules);
                          --prune N removes all but the newest N

Exit status: 0 every file done; 1 a file failed, or the report, the backup's
record or the output could not be written; 2 a usage error or bad input (then
nothing is written), also an argument not valid in the terminal's encoding;
130 stopped by Ctrl+C or SIGTERM.

Examples:
  darvio -e colour color -e "\n\n" "\n" notes/
  darvio -r --encoding auto --rules rules.csv --report done.json docs/
  darvio -n --rules names.tsv a.txt b.txt
  darvio --grid grid.csv --encoding gbk
  darvio --backup ~/.darvio-backups -e 甲方 乙方 合同/
  darvio undo --last ~/.darvio-backups
  darvio -r --encoding gbk --to-encoding utf-8 --backup ~/.darvio-backups 旧文档/
  darvio undo --last ~/.darvio-backups
)");
}
