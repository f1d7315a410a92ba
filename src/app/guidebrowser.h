#pragma once

#include <QTextBrowser>

// Shows the Markdown documents shipped in the program's resources, with their pictures, and follows their
// links as a web page would: "#标题" and "other.md#标题" jump to the heading whose name, made the way the
// documents' links are written (lower case, punctuation left out, spaces as hyphens), is the one given. A
// link to a document that is not shipped leaves the page as it is; a web address opens in the web browser.
class GuideBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit GuideBrowser(QWidget* parent = nullptr);

    // The name a link gives to a heading of this text.
    static QString anchorName(const QString& heading);
    // Whether the page shows a heading of that name.
    bool hasAnchor(const QString& name) const;

    // Every page and every link comes this way (links, as Qt 5 has it, through the one-argument form).
    using QTextBrowser::setSource;
    void setSource(const QUrl& url) override;

private:
    void preparePage();
    void nameHeadings();
    void fitPictures();
};
