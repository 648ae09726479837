/*
 * Edits appeals and disputes through four fields, leaving the grid, the toolbar and the record set
 * to RecordRegister. The constructor builds the fields and then calls Load; from there on the base
 * calls back: showRecord copies a record into the fields, writeRecord copies the fields into a
 * record about to be stored, and clearFields and firstField prepare a new one. showRecord and
 * writeRecord have to name the same columns.
 */
#include "frmAppeal.h"

#include <algorithm>

#include "DateField.h"
#include "Helpers.h"
#include "UsrText.h"
#include "queries/RegisterQueries.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

frmAppeal::frmAppeal(QWidget *parent)
    : RecordRegister(RegisterQueries::appeals(), QStringLiteral("争议单位名称"), QStringLiteral("争议单位名称:"),
                     parent)
{
    setObjectName(QStringLiteral("frmAppeal"));
    setWindowTitle(QStringLiteral("申诉争议管理"));
    setGeometry(TwipsRect(345, 630, 8055, 6105));

    // Created in the order the required fields are checked: the matter, then the person,
    // then the unit.
    m_matter = new QPlainTextEdit(this);
    m_matter->setObjectName(QStringLiteral("txtText1"));
    m_matter->setProperty("Tag", "1");
    m_matter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_matter->setTabChangesFocus(true);
    m_matter->setGeometry(TwipsRect(1440, 975, 3255, 1215));
    m_respondent = new UsrText(this);
    m_respondent->setObjectName(QStringLiteral("UsrText2"));
    m_respondent->setProperty("Tag", "1");
    m_respondent->setText(QString());
    m_respondent->setGeometry(TwipsRect(1440, 420, 3255, 300));
    m_unit = new UsrText(this);
    m_unit->setObjectName(QStringLiteral("UsrText1"));
    m_unit->setProperty("Tag", "1");
    m_unit->setText(QString());
    m_unit->setGeometry(TwipsRect(1440, 120, 3255, 300));
    m_date = new DateField(this);
    m_date->setObjectName(QStringLiteral("DTPicker1"));
    m_date->setValue(QDate::currentDate());
    // The date box as tall as its text and arrows need; the matter box below starts under
    // it and keeps its bottom edge.
    const QRect datePlace = TwipsRect(1440, 720, 3255, 255);
    m_date->setGeometry(datePlace.adjusted(0, 0, 0, std::max(0, m_date->sizeHint().height() - datePlace.height())));
    // In twips the date box ends at 720 + 255 = 975, just where the matter box begins. If the date
    // box grows by 8 pixels, the matter box starts about 8 pixels lower and is that much shorter;
    // without growth it stays put.
    const QRect matterPlace = TwipsRect(1440, 975, 3255, 1215);
    m_matter->setGeometry(
        matterPlace.adjusted(0, std::max(0, m_date->geometry().bottom() + 1 - matterPlace.top()), 0, 0));
    // Creation order would put the matter first, so the focus chain is set by hand to run down the
    // window.
    setTabOrder(m_unit, m_respondent);
    setTabOrder(m_respondent, m_date);
    setTabOrder(m_date, m_matter);

    AddLabel(this, QStringLiteral("lbl(3)"), QStringLiteral("*单位名称:"), 120, 150);
    AddLabel(this, QStringLiteral("lbl(1)"), QStringLiteral("*被申诉人姓名:"), 120, 450);
    AddLabel(this, QStringLiteral("lbl(0)"), QStringLiteral("*申诉时间:"), 120, 750);
    AddLabel(this, QStringLiteral("lbl(2)"), QStringLiteral("*被申诉事件:"), 120, 1005);

    // Load shows the first record through showRecord before this constructor returns, so it has to
    // stay after the last field is created.
    Load(TwipsRect(0, 2760, 7695, 3255), QPoint(TwipsToPixels(120), TwipsToPixels(2280)));
}

void frmAppeal::showRecord(const Recordset &record)
{
    m_unit->setText(record.Fields(QStringLiteral("争议单位名称")).toString());
    m_date->setValue(record.Fields(QStringLiteral("申诉时间")));
    m_respondent->setText(record.Fields(QStringLiteral("被申诉人姓名")).toString());
    m_matter->setPlainText(record.Fields(QStringLiteral("被申诉事项")).toString());
}

// Only fills the columns; save() in the base does the update afterwards and cancels it if anything
// here throws.
void frmAppeal::writeRecord(Recordset &record)
{
    record.Collect(QStringLiteral("争议单位名称"), m_unit->Text());
    record.Collect(QStringLiteral("申诉时间"), m_date->value());
    record.Collect(QStringLiteral("被申诉人姓名"), m_respondent->Text());
    record.Collect(QStringLiteral("被申诉事项"),
                   MultiLineTextToStore(m_matter, record.Fields(QStringLiteral("被申诉事项"))));
}

// The date box is left alone, so a new record begins with the date shown last.
void frmAppeal::clearFields()
{
    m_unit->setText(QString());
    m_respondent->setText(QString());
    m_matter->clear();
}

QWidget *frmAppeal::firstField() const
{
    return m_unit->textBox();
}
