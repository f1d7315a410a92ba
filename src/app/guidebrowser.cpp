/*
 * Shows help pages from the application's resources, with headings that links can jump to and
 * pictures scaled to fit. setSource() loads a page, the sourceChanged signal has preparePage()
 * name the headings and shrink the pictures, and only then does setSource() scroll to the
 * fragment.
 */
#include "guidebrowser.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

namespace {

constexpr int pictureWidth = 720;

} // namespace

GuideBrowser::GuideBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenExternalLinks(true);
    // Also when going back and forward, which loads a page without passing through doSetSource.
    connect(this, &QTextBrowser::sourceChanged, this, &GuideBrowser::preparePage);
}

QString GuideBrowser::anchorName(const QString& heading)
{
    static const QRegularExpression punctuation(QStringLiteral("[^\\p{L}\\p{M}\\p{N}\\s_-]"));
    QString name = heading.trimmed().toLower();
    name.remove(punctuation);
    // Each space becomes its own hyphen: "Setup & Use (v2)" loses its punctuation, keeps two
    // spaces in a row and ends as "setup--use-v2".
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name;
}

bool GuideBrowser::hasAnchor(const QString& name) const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor() && format.anchorNames().contains(name))
                return true;
        }
    }
    return false;
}

void GuideBrowser::setSource(const QUrl& url)
{
    // Anything but an existing resource is ignored and the current page stays. The path "/a.md" of
    // a qrc URL is looked up as ":/a.md".
    if (url.scheme() != QLatin1String("qrc") || !QFile::exists(QLatin1Char(':') + url.path()))
        return;
    doSetSource(url, url.path().endsWith(QLatin1String(".md")) ? QTextDocument::MarkdownResource
                                                               : QTextDocument::UnknownResource);
    // A page just loaded got its heading names after the jump was tried.
    if (url.hasFragment())
        scrollToAnchor(url.fragment(QUrl::FullyDecoded));
}

void GuideBrowser::preparePage()
{
    nameHeadings();
    fitPictures();
}

// Markdown headings come without names to link to; they get the names the documents' links use.
void GuideBrowser::nameHeadings()
{
    QHash<QString, int> used;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block's length counts its separator, so 1 means a heading without text.
        if (block.blockFormat().headingLevel() == 0 || block.length() <= 1)
            continue;
        QString name = anchorName(block.text());
        // Counted under the bare name, so three headings "Usage" become "usage", "usage-1" and
        // "usage-2".
        const int earlier = used.value(name);
        used.insert(name, earlier + 1);
        if (earlier > 0)
            name += QLatin1Char('-') + QString::number(earlier);
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat named;
        named.setAnchor(true);
        named.setAnchorNames({name});
        // Merging adds the anchor and leaves the heading's size and weight as they were.
        cursor.mergeCharFormat(named);
    }
}

// Screenshots are as wide as the screen they were taken on; shown smaller, they fit the dialog.
void GuideBrowser::fitPictures()
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            if (!picture.isValid())
                continue;
            const QImage image =
                document()->resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
            // A resource that yields no image has width 0 and is skipped here too.
            if (image.width() <= pictureWidth)
                continue;
            picture.setWidth(pictureWidth);
            // Keeps the proportions: 1440 x 900 becomes 720 x 450. The double avoids rounding down
            // in an integer division.
            picture.setHeight(double(image.height()) * pictureWidth / image.width());
            QTextCursor cursor(document());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
}
