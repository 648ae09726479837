/*
 * Prints one stored company from the editor twice, with Ctrl+P and with the preview button, and
 * reads the text back out of both PDF files. The scripted platform stands in for the dialogs: it
 * takes its answers from values set before the key or click and records each prompt for checking.
 * Both files then go through the same loop, so print and preview must carry the same content.
 */
#include "TestMain.h"

#include "Fixtures.h"
#include "OutputFiles.h"
#include "records/Recordset.h"
#include "SharedState.h"
#include "records/clsCurrentDb.h"
#include "frmEdit.h"

#include <QPointer>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QTest>

namespace {
// One company with every field filled, a notice and two attachments.
qint64 addFullCompany()
{
    RecordsetPtr rs = CurrentDb().OpenRecordset("Select * From 基本情况表");
    rs->AddNew();
    const QList<QPair<QString, QVariant>> values = {
        {"编号", "AQ-2006-017"},
        {"申请单位名称", "太原华兴煤矿机械有限公司"},
        {"法定代表人", "王建国"},
        {"职务", "总经理"},
        {"联系人", "李秀英"},
        {"联系电话", "0351-7654321"},
        {"营业执照注册号", "140100200012345"},
        {"营业执照注册日期", QDate(2001, 5, 16)},
        {"注册资金(万元)", "500"},
        {"注册商标", "华兴牌"},
        {"经济性质", "私营企业"},
        {"邮政编码", "030001"},
        {"电子邮件地址", "hx@example.cn"},
        {"注册地址", "山西省太原市迎泽大街1号"},
        {"生产地址", "太原经济技术开发区"},
        {"产品名称", "刮板输送机\n单体液压支柱"},
        {"法人单位名称", "华兴集团有限公司"},
        {"法人单位签署意见", "同意申请"},
        {"法人营业执照注册号", "140100100098765"},
        {"法人联系电话", "0351-1111111"},
        {"法人代表人姓名", "周芳"},
        {"法人经济性质", "集体企业"},
        {"法人注册资金(万元)", "2900"},
        {"CurrentSate", 1},
        {"StateErr", 2},
        {"ErrNote", "补充防爆合格证"},
    };
    for (const auto &v : values)
        rs->Collect(v.first, v.second);
    rs->Update();
    // The ID exists once Update has stored the row, and the attachment rows below need it to point
    // to their company.
    const qint64 id = rs->Fields("ID").toLongLong();
    RecordsetPtr files = CurrentDb().OpenRecordset("Select * From tblAttaachment");
    for (const char *name : {"营业执照副本.pdf", "产品说明书.doc"}) {
        files->AddNew();
        // The link to the company is written as text, so the number is converted. SaveFileName
        // gets a dummy value, as the printout is checked for FileName alone.
        files->Collect("tblBaseID", QString::number(id));
        files->Collect("FileName", QString::fromUtf8(name));
        files->Collect("SaveFileName", "x");
        files->Update();
    }
    return id;
}
}  // namespace

class RecordPrintTest : public QObject
{
    Q_OBJECT
private slots:
    void editorPrintsTheWholeRecord();
};

void RecordPrintTest::editorPrintsTheWholeRecord()
{
    ProgramFixture program;
    program.createDatabase();
    program.logInAs("clerk", 3);  // printing only reads
    // Has to follow createDatabase, since the row goes in through CurrentDb(), and come before
    // ShowEditor, which finds its company through this variable.
    SelectedCompanyID = addFullCompany();
    QPointer<frmEdit> editor = frmEdit::ShowEditor();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    ScriptedPlatform &p = program.platform();
    const QString pdf = program.path("record.pdf");
    // Queued before the key is pressed, because the printer prompt is answered while the key press
    // is being handled.
    p.printAnswers.push_back(pdf);
    // Ctrl+P in the editor, as in other programs: the printer dialog, then where the PDF went.
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QWidget *focus = QApplication::focusWidget();
    // The key goes to the widget with the focus, as from a real keyboard, and to the editor itself
    // when none has it.
    QTest::keyClick(focus ? focus : editor.data(), Qt::Key_P, Qt::ControlModifier);
    // Two prompts are expected, the printer dialog and then the message with the path. With
    // exactly two, size() - 2 is index 0; with fewer it would be negative.
    QVERIFY(p.prompts.size() >= 2);
    QCOMPARE(p.prompts[p.prompts.size() - 2].kind, QStringLiteral("print"));
    QCOMPARE(p.messages().last(), QStringLiteral("已打印到 PDF 文件:\r\n") + QDir::toNativeSeparators(pdf));
    p.previewPdf = program.path("preview.pdf");
    QTest::mouseClick(editor->findChild<QPushButton *>("IsBPreview"), Qt::LeftButton);
    QCOMPARE(p.prompts.back().kind, QStringLiteral("preview"));

    for (const QString &file : {pdf, p.previewPdf}) {
        QVERIFY(!pdfIsLandscape(file));
        const int pages = pdfPages(file);
        // One or two pages are accepted, and the page footer below is checked against the count
        // really found.
        QVERIFY(pages == 1 || pages == 2);
        // pdftotext gives each cell on a line of its own; blanks between cells vary.
        const QString text = pdfText(file).simplified();
        // Several entries differ from what was stored: the line break in the product field becomes
        // two numbered items, CurrentSate 1 with StateErr 2 becomes one sentence naming a
        // department, and some labels are worded unlike their columns, such as 证书编号 for 编号.
        const QStringList expected = {
            "申请单位详细信息",
            "太原华兴煤矿机械有限公司",
            "法定代表人 王建国",
            "职务 总经理",
            "联系人 李秀英",
            "联系电话 0351-7654321",
            "营业执照注册号 140100200012345",
            "营业执照注册日期 2001-05-16",
            "注册资金(万元) 500",
            "注册商标 华兴牌",
            "经济性质 私营企业",
            "邮政编码 030001",
            "电子邮件地址 hx@example.cn",
            "注册地址 山西省太原市迎泽大街1号",
            "生产地址 太原经济技术开发区",
            "1. 刮板输送机",
            "2. 单体液压支柱",
            "法人单位名称 华兴集团有限公司",
            "法定代表人姓名 周芳",
            "法人营业执照注册号 140100100098765",
            "法人联系电话 0351-1111111",
            "法人经济性质 集体企业",
            "法人注册资金 2900",
            "法人单位签署意见 同意申请",
            "状态 已书面通知整改(出问题的环节:现场评审部)",
            "证书编号 AQ-2006-017",
            "整改通知 补充防爆合格证",
            "1. 营业执照副本.pdf",
            "2. 产品说明书.doc",
            QStringLiteral("第 1 页,共 %1 页").arg(pages),
            "打印日期:" + QDate::currentDate().toString("yyyy-MM-dd"),
        };
        // Looks for each piece anywhere in the text, so the order on the page isn't checked; a
        // failure prints the whole text that was read.
        for (const QString &e : expected)
            QVERIFY2(text.contains(e), qPrintable(e + " missing from " + file + ": " + text));
        // The two look alike on paper, but a search of the PDF for 人 would not find the radical.
        QVERIFY(!text.contains(QChar(0x2F08)));  // the radical ⼈ in place of 人
    }
    delete editor.data();
}

PELLONAR_TEST(RecordPrintTest)
#include "RecordPrintTest.moc"
