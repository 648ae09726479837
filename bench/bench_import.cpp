// Converting an Access database of an earlier installation: the mapping and writing of
// 10 000 and 100 000 companies from an in-memory reader (the reading of a real file is
// libmdb's), and the real reader over the largest sample file. Run with scripts/bench.
#include "AccessImport.h"
#include "FakeReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using AccessImport::ColumnType;

// A register of `companies` rows with the 27 columns of the company table and a memo of
// products, as an earlier installation holds it.
FakeReader oldRegister(int companies)
{
    FakeReader reader;
    std::vector<AccessImport::Column> columns = {{"ID", ColumnType::LongInteger, 4}};
    const char *texts[] = {"编号",         "申请单位名称",   "法定代表人",     "职务",
                           "联系人",       "联系电话",       "营业执照注册号", "注册资金(万元)",
                           "注册商标",     "经济性质",       "邮政编码",       "电子邮件地址",
                           "注册地址",     "生产地址",       "法人单位名称",   "法人营业执照注册号",
                           "法人联系电话", "法人代表人姓名", "法人经济性质",   "法人注册资金(万元)",
                           "ErrNote"};
    for (const char *t : texts)
        columns.push_back({QString::fromUtf8(t), ColumnType::Text, 255});
    columns.push_back({"营业执照注册日期", ColumnType::DateTime, 8});
    columns.push_back({"产品名称", ColumnType::Memo, 0});
    columns.push_back({"法人单位签署意见", ColumnType::Memo, 0});
    columns.push_back({"CurrentSate", ColumnType::Integer, 2});
    columns.push_back({"StateErr", ColumnType::Integer, 2});
    auto &table = reader.addTable(QStringLiteral("基本情况表"), columns);
    table.rows.reserve(size_t(companies));
    for (int i = 0; i < companies; ++i) {
        AccessImport::Row row = {qint64(i + 1)};
        for (size_t t = 0; t < std::size(texts); ++t)
            row.push_back(QStringLiteral("山西省太原市%1第%2项").arg(QString::fromUtf8(texts[t])).arg(i));
        row.push_back(36000.0 + i % 3000);
        row.push_back(QStringLiteral("矿用隔爆型三相异步电动机\r\n矿用本质安全型信号灯 %1").arg(i));
        row.push_back(QStringLiteral("同意申请"));
        row.push_back(qint64(i % 4));
        row.push_back(qint64(0));
        table.rows.push_back(std::move(row));
    }
    table.table.definitionRowCount = companies;
    return reader;
}

void BM_ImportCompanies(benchmark::State &state)
{
    const int companies = int(state.range(0));
    const FakeReader source = oldRegister(companies);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        FakeReader reader = source;
        state.ResumeTiming();
        const auto report = AccessImport::Import(reader, dir.filePath(QStringLiteral("new.mdb")));
        benchmark::DoNotOptimize(report.written);
    }
    state.counters["rows/s"] = benchmark::Counter(double(companies), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportCompanies)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadSampleFile(benchmark::State &state)
{
    const QString file = QStringLiteral(PELLONAR_TESTDATA_DIR "/access/testIndexCodesV1997.mdb");
    for (auto _ : state) {
        const auto reader = AccessImport::OpenMdbReader(file);
        const auto report = AccessImport::Check(*reader);
        benchmark::DoNotOptimize(report.tables.size());
    }
}
BENCHMARK(BM_ReadSampleFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
