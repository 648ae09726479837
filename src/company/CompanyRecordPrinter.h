#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantHash>

class QPrinter;
class QTextDocument;

// One company's record as a printed form of one or two pages: every field under the caption
// the editor shows it with, the product list, the legal entity's opinion, where the company
// stands in the review in words, and its attachments by name. It prints what the database
// holds.
class CompanyRecordPrinter
{
public:
    // Reads the company and its attachments. Throws DbError; a company that is not there
    // gives an empty record (found() false).
    explicit CompanyRecordPrinter(qint64 companyId, const QDate &date = QDate::currentDate());

    bool found() const { return !m_values.isEmpty(); }
    // The title printed on each page, and the name of the print job (the company's name).
    QString title() const;
    QString jobName() const;
    // The form as rich text.
    QString html() const;
    void paint(QPrinter &printer) const;

    // 打印… and 打印预览… of the record editor.
    static void print(qint64 companyId);
    static void preview(qint64 companyId);

private:
    QString value(const QString &column) const;

    QVariantHash m_values;
    QStringList m_attachments;
    QDate m_date;
};
