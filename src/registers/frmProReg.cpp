/*
 * Edits the register of experts: personal data in text boxes, a pair of sex options, a birth date,
 * a native place and remarks. The constructor lays the fields out and hands over to
 * RecordRegister::Load, which opens the records; the base then calls showRecord when the grid
 * moves, writeRecord when saving, and clearFields and firstField when a record is begun. A new
 * column needs a line in both showRecord and writeRecord, and usually one in clearFields.
 */
#include "frmProReg.h"

#include <algorithm>

#include "DateField.h"
#include "Helpers.h"
#include "UsrText.h"
#include "usrCombo.h"
#include "queries/RegisterQueries.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {
// Makes one empty text box owned by `parent`. A required box gets the Tag property "1"; an
// optional one gets no Tag at all.
UsrText *field(QWidget *parent, const QString &name, QRect place, bool required)
{
    auto *f = new UsrText(parent);
    f->setObjectName(name);
    f->setText(QString());
    f->setGeometry(place);
    if (required)
        f->setProperty("Tag", "1");
    return f;
}

}  // namespace

frmProReg::frmProReg(QWidget *parent)
    : RecordRegister(RegisterQueries::experts(), QStringLiteral("姓名"), QStringLiteral("用户名:"), parent)
{
    setObjectName(QStringLiteral("frmProReg"));
    setWindowTitle(QStringLiteral("专家登记"));
    setGeometry(TwipsRect(60, 345, 7785, 5565));

    // The certificate number is created first: it is checked before the name.
    m_certificate = field(this, QStringLiteral("UsrText2"), TwipsRect(1440, 300, 3255, 300), true);
    m_name = field(this, QStringLiteral("UsrText1"), TwipsRect(1440, 0, 3255, 300), true);
    m_male = new QRadioButton(QStringLiteral("男"), this);
    m_male->setObjectName(QStringLiteral("Option1"));
    m_male->setGeometry(TwipsRect(1560, 720, 1335, 300));
    // Both options have the window as parent, so Qt keeps them exclusive: checking one clears the
    // other, here and in showRecord.
    m_male->setChecked(true);
    m_female = new QRadioButton(QStringLiteral("女"), this);
    m_female->setObjectName(QStringLiteral("Option2"));
    m_female->setGeometry(TwipsRect(3000, 720, 1335, 300));
    m_birth = new DateField(this);
    m_birth->setObjectName(QStringLiteral("DTPicker1"));
    m_birth->setValue(QDate(1960, 1, 1));
    // As tall as its text and arrows need, grown upwards into the free space under the sex
    // options so that the place box below stays where it is.
    const QRect birthPlace = TwipsRect(1440, 1200, 3255, 255);
    // The sex options end at 720 + 300 = 1020 twips and this box starts at 1200, so 180 are free;
    // growth is capped at 150 to leave a gap. With 15 twips to a pixel the cap is 10 pixels: a box
    // needing 6 more grows by 6, one needing 14 more by 10. A box that needs less than its place
    // does not shrink.
    const int grow = std::min(std::max(0, m_birth->sizeHint().height() - birthPlace.height()), TwipsToPixels(150));
    // Only the top edge moves; the bottom stays at 1200 + 255 = 1455 twips, where the native place
    // begins.
    m_birth->setGeometry(birthPlace.adjusted(0, -grow, 0, 0));
    m_nativePlace = new usrCombo(this);
    m_nativePlace->setObjectName(QStringLiteral("UsrCombo1"));
    m_nativePlace->setText(QString());
    m_nativePlace->setGeometry(TwipsRect(1440, 1455, 3255, 300));
    m_telephone = field(this, QStringLiteral("UsrText3"), TwipsRect(1440, 1755, 3255, 300), false);
    m_address = field(this, QStringLiteral("UsrText4"), TwipsRect(1440, 2055, 3255, 300), false);
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("txtText1"));
    m_remarks->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remarks->setTabChangesFocus(true);
    m_remarks->setGeometry(TwipsRect(1440, 2355, 3255, 735));
    // The name stands above the certificate number on screen but was created after it, so the
    // focus order is set explicitly.
    setTabOrder(m_name, m_certificate);
    setTabOrder(m_certificate, m_male);
    setTabOrder(m_male, m_birth);
    setTabOrder(m_birth, m_nativePlace);
    setTabOrder(m_nativePlace, m_telephone);
    setTabOrder(m_telephone, m_address);
    setTabOrder(m_address, m_remarks);

    AddLabel(this, QStringLiteral("lbl(3)"), QStringLiteral("*姓名:"), 360, 30);
    AddLabel(this, QStringLiteral("lbl(1)"), QStringLiteral("*证书编号:"), 360, 330);
    AddLabel(this, QStringLiteral("lbl(0)"), QStringLiteral("*出生日期:"), 360, 1230);
    AddLabel(this, QStringLiteral("lbl(2)"), QStringLiteral("*籍贯:"), 360, 1485);
    AddLabel(this, QStringLiteral("lbl(4)"), QStringLiteral("联系电话:"), 360, 1785);
    AddLabel(this, QStringLiteral("lbl(6)"), QStringLiteral("*住址:"), 360, 2085);
    AddLabel(this, QStringLiteral("lbl(5)"), QStringLiteral("备注:"), 360, 2385);

    // Has to come last: it already calls showRecord for the first record, which uses every field
    // above.
    Load(TwipsRect(120, 3720, 7215, 2295), QPoint(TwipsToPixels(240), TwipsToPixels(3240)));
}

void frmProReg::showRecord(const Recordset &record)
{
    m_name->setText(record.Fields(QStringLiteral("姓名")).toString());
    // Any stored value other than 男, an empty one included, selects 女.
    if (record.Fields(QStringLiteral("性别")).toString() == QStringLiteral("男"))
        m_male->setChecked(true);
    else
        m_female->setChecked(true);
    m_birth->setValue(record.Fields(QStringLiteral("出生日期")));
    m_telephone->setText(record.Fields(QStringLiteral("电话")).toString());
    m_address->setText(record.Fields(QStringLiteral("住址")).toString());
    // Captions and column names differ here: the box labelled 证书编号 shows the column 认证编码.
    // writeRecord uses the same pair.
    m_certificate->setText(record.Fields(QStringLiteral("认证编码")).toString());
    m_nativePlace->setText(record.Fields(QStringLiteral("籍贯")).toString());
    m_remarks->setPlainText(record.Fields(QStringLiteral("备注")).toString());
}

void frmProReg::writeRecord(Recordset &record)
{
    record.Collect(QStringLiteral("姓名"), m_name->Text());
    // One button is enough to decide, since exactly one of the two is checked.
    record.Collect(QStringLiteral("性别"), m_male->isChecked() ? QStringLiteral("男") : QStringLiteral("女"));
    record.Collect(QStringLiteral("出生日期"), m_birth->value());
    record.Collect(QStringLiteral("电话"), m_telephone->Text());
    record.Collect(QStringLiteral("住址"), m_address->Text());
    record.Collect(QStringLiteral("认证编码"), m_certificate->Text());
    record.Collect(QStringLiteral("籍贯"), m_nativePlace->Text());
    record.Collect(QStringLiteral("备注"), MultiLineTextToStore(m_remarks, record.Fields(QStringLiteral("备注"))));
}

// The sex options and the birth date are not reset, so a new record starts with those shown last.
void frmProReg::clearFields()
{
    for (UsrText *f : {m_name, m_certificate, m_telephone, m_address})
        f->setText(QString());
    m_nativePlace->setText(QString());
    m_remarks->clear();
}

// The base puts the focus here after 新增, so the inner edit box is returned and not the control
// around it.
QWidget *frmProReg::firstField() const
{
    return m_name->textBox();
}
