// The data layer's contract, the same cases on the file engine and on a
// PostgreSQL server: typed values in and out, by name and by position, the
// Russian order of captions, the dialect's pieces of text, transactions and
// the engines' errors. The server cases run when DORSANTI_TEST_PG holds the
// URI of an empty database they may fill.

#include "Db.h"
#include "DbSchema.h"
#include "SqlCursor.h"
#include "SqlDialect.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace {

QString serverUri() {
    return qEnvironmentVariable("DORSANTI_TEST_PG");
}

class DbEngines : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override {
        if (DbTest::onServer()) {
            GTEST_SKIP() << "these cases run on each engine themselves";
        }
        if (GetParam() == DbKind::Postgres) {
            if (serverUri().isEmpty()) {
                GTEST_SKIP() << "DORSANTI_TEST_PG holds no server URI: the server cases "
                                "need a PostgreSQL database to fill";
            }
            m_db.open(serverUri());
            m_db.executeScript(QStringLiteral("drop table if exists ProbeUse, EngineProbe"));
        } else {
            ASSERT_TRUE(m_dir.isValid());
            const QString path = m_dir.filePath(QStringLiteral("books.db"));
            CreateDatabaseFile(path);
            m_db.open(path);
        }
        m_db.executeScript(QStringLiteral("create table EngineProbe (ID %1, "
                                          "Caption varchar(100) not null unique, Qty bigint, "
                                          "Amount numeric(18, 4), Stamp varchar(19), "
                                          "Note varchar(250))")
                               .arg(m_db.dialect().autoKeyType()));
    }

    // The captions of the probe in the order a clause gives.
    QStringList captions(const QString& tail) {
        DbQuery q(m_db, QStringLiteral("qrCaptions"));
        q.setSql(QStringLiteral("select Caption from EngineProbe ") + tail);
        q.open();
        QStringList list;
        for (; !q.eof(); q.next()) {
            list << q.field(QStringLiteral("CAPTION")).asString();
        }
        return list;
    }

    qint64 insert(const QString& caption, qint64 qty = 0) {
        DbQuery q(m_db, QStringLiteral("qrInsert"));
        q.setSql(QStringLiteral("insert into EngineProbe (Caption, Qty) values (:Caption, :Qty)"));
        q.bindString(QStringLiteral("Caption"), caption);
        q.bindInteger(QStringLiteral("Qty"), qty);
        EXPECT_EQ(q.execute(), 1);
        return m_db.lastInsertRowId();
    }

    QTemporaryDir m_dir;
    DbConnection m_db;
};

TEST_P(DbEngines, TypedValuesGoInAndComeBackByNameAndPosition) {
    const QString unicode = QStringLiteral("Ёлка «Пушистая» 🎄 — ½");
    const QDateTime stamp(QDate(2024, 2, 29), QTime(23, 59, 58));
    DbQuery ins(m_db, QStringLiteral("qrIns"));
    ins.addSql(QStringLiteral("insert into EngineProbe (Caption, Qty, Amount, Stamp, Note)"));
    ins.addSql(QStringLiteral("values (:Caption, :Qty, :Amount, :Stamp, :Note)"));
    const Money amounts[] = {Money::fromUnits(12345678), Money::fromUnits(-100),
                             Money::fromUnits(1000000)};
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ins.bindString(QStringLiteral("Caption"), unicode + QString::number(i));
        ins.bindInteger(QStringLiteral("QTY"), 5'000'000'000LL + i);
        ins.bindMoney(QStringLiteral("Amount"), amounts[i]);
        ins.bindDateTime(QStringLiteral("Stamp"), stamp);
        if (i == 0) {
            ins.bindNull(QStringLiteral("Note"));
        } else {
            ins.bindString(QStringLiteral("Note"), QString());  // empty, not null
        }
        ASSERT_EQ(ins.execute(), 1);
        ids << m_db.lastInsertRowId();
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);

    DbQuery sel(m_db, QStringLiteral("qrSel"));
    sel.setSql(QStringLiteral("select * from EngineProbe where ID >= :From order by ID"));
    sel.bindInteger(QStringLiteral("From"), ids[0]);
    sel.open();
    ASSERT_EQ(sel.recordCount(), 3);
    for (int i = 0; i < 3; ++i, sel.next()) {
        EXPECT_EQ(sel.field(QStringLiteral("ID")).value().toLongLong(), ids[i]);
        EXPECT_EQ(sel.field(QStringLiteral("Caption")).asString(), unicode + QString::number(i));
        EXPECT_EQ(sel.field(QStringLiteral("Qty")).value().toLongLong(), 5'000'000'000LL + i);
        EXPECT_EQ(sel.field(QStringLiteral("Amount")).asMoney(), amounts[i]);
        EXPECT_EQ(sel.field(QStringLiteral("Stamp")).asString(),
                  QStringLiteral("2024-02-29 23:59:58"));
        EXPECT_EQ(sel.field(QStringLiteral("Note")).isNull(), i == 0);
    }

    // The bulk path: one statement bound by position and by name, run again.
    SqlCursor bulk(m_db, QStringLiteral("insert into EngineProbe (Caption, Qty, Note) "
                                        "values (:Caption, :Qty, :Note)"));
    for (int i = 0; i < 3; ++i) {
        bulk.bindText(1, QStringLiteral("строка %1").arg(i));
        bulk.bindInteger(":Qty", i);
        if (i == 1) {
            bulk.bindNull(3);
        } else {
            bulk.bindText(":Note", QStringLiteral("примечание"));
        }
        bulk.execute();
    }
    EXPECT_THROW(bulk.bindInteger(":Missing", 1), AppError);
    SqlCursor read(m_db, QStringLiteral("select Qty, Note, Caption from EngineProbe "
                                        "where Caption like :Prefix order by Qty"));
    read.bindText(":Prefix", QStringLiteral("строка%"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(read.next());
        // Another statement between the rows leaves the cursor where it was.
        EXPECT_EQ(captions(QStringLiteral("where Qty = 1")).size(), 1);
        EXPECT_TRUE(read.isInteger(0));
        EXPECT_EQ(read.integer(0), i);
        EXPECT_EQ(read.isNull(1), i == 1);
        EXPECT_EQ(QString::fromUtf8(read.text(2)), QStringLiteral("строка %1").arg(i));
    }
    EXPECT_FALSE(read.next());

    DbQuery upd(m_db, QStringLiteral("qrUpd"));
    upd.setSql(QStringLiteral("update EngineProbe set Qty = Qty + 1 where Note = 'примечание'"));
    EXPECT_EQ(upd.execute(), 2);
}

TEST_P(DbEngines, DialectGivesTheSameMeaningOnEachEngine) {
    for (const QString& c :
         {QStringLiteral("Ящик"), QStringLiteral("ель"), QStringLiteral("архив"),
          QStringLiteral("Ёлка"), QStringLiteral("Все"), QStringLiteral("Банк")}) {
        insert(c);
    }
    const SqlDialect& d = m_db.dialect();
    EXPECT_EQ(
        captions(QStringLiteral("order by ") + d.russianOrder(QStringLiteral("Caption"))),
        QStringList({QStringLiteral("архив"), QStringLiteral("Банк"), QStringLiteral("Все"),
                     QStringLiteral("Ёлка"), QStringLiteral("ель"), QStringLiteral("Ящик")}));
    EXPECT_EQ(captions("where " + d.equalsNoCase(QStringLiteral("Caption"), "'ЁЛКА'")),
              QStringList({QStringLiteral("Ёлка")}));
    EXPECT_EQ(captions(QStringLiteral("order by ID") + d.limit(2)).size(), 2);

    DbQuery q(m_db, QStringLiteral("qrDialect"));
    q.setSql(QStringLiteral("select %1 as Moved, %2 as Joined, %3 as Part, %4 as Stamp")
                 .arg(d.addDays(QStringLiteral(":Day"), QStringLiteral(":Days")),
                      d.concat({QStringLiteral("'№'"), QStringLiteral(":Days")}),
                      d.substring(QStringLiteral("'Ёлка зелёная'"), QStringLiteral("6"),
                                  QStringLiteral("3")),
                      d.now()));
    q.bindString(QStringLiteral("Day"), QStringLiteral("2024-02-27 10:00:00"));
    q.bindInteger(QStringLiteral("Days"), 3);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("Moved")).asString(), QStringLiteral("2024-03-01 10:00:00"));
    EXPECT_EQ(q.field(QStringLiteral("Joined")).asString(), QStringLiteral("№3"));
    EXPECT_EQ(q.field(QStringLiteral("Part")).asString(), QStringLiteral("зел"));
    const QDateTime now = QDateTime::fromString(q.field(QStringLiteral("Stamp")).asString(),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(now >= before.addMSecs(-before.time().msec()) &&
                now <= QDateTime::currentDateTime())
        << now.toString().toStdString();

    DbQuery put(m_db, QStringLiteral("qrPut"));
    put.setSql(d.insertOrReplace(QStringLiteral("EngineProbe"),
                                 {QStringLiteral("Caption"), QStringLiteral("Qty")},
                                 {QStringLiteral("Caption")}));
    for (int qty : {7, 8}) {
        put.bindString(QStringLiteral("Caption"), QStringLiteral("Банк"));
        put.bindInteger(QStringLiteral("Qty"), qty);
        put.execute();
    }
    EXPECT_EQ(captions(QStringLiteral("where Caption = 'Банк' and Qty = 8")).size(), 1);
}

TEST_P(DbEngines, TransactionStandsOrFallsAndErrorsCarryTheEnginesText) {
    insert(QStringLiteral("до"));
    try {
        Transaction t(m_db);
        EXPECT_TRUE(m_db.inTransaction());
        insert(QStringLiteral("внутри"));
        // A failing statement inside: the whole transaction goes.
        insert(QStringLiteral("до"));
        t.commit();
        ADD_FAILURE() << "a second row with the same caption was accepted";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("unique"), Qt::CaseInsensitive) ||
                    e.text().contains(QLatin1String("UNIQUE")))
            << e.what();
    }
    EXPECT_FALSE(m_db.inTransaction());
    EXPECT_EQ(captions({}), QStringList({QStringLiteral("до")}));
    {
        Transaction t(m_db);
        insert(QStringLiteral("после"));
        m_db.executeScript(
            QStringLiteral("insert into EngineProbe (Caption) values ('а'); "
                           "insert into EngineProbe (Caption) values ('б');"));
        t.commit();
    }
    EXPECT_EQ(captions(QStringLiteral("order by ID")).size(), 4);

    DbQuery bad(m_db, QStringLiteral("qrBad"));
    bad.setSql(QStringLiteral("select * from NoSuchTable"));
    try {
        bad.open();
        ADD_FAILURE() << "a missing table was read";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("nosuchtable"), Qt::CaseInsensitive))
            << e.what();
    }
    // The connection still works after the error.
    EXPECT_EQ(captions(QStringLiteral("order by ID")).size(), 4);
}

// What the windows tell the user apart: a row other rows refer to, a record
// that is gone, and another program's lock that outlasts the wait.
TEST_P(DbEngines, ARowInUseAMissingRowAndAnotherProgramsLockGiveTheirKinds) {
    const qint64 used = insert(QStringLiteral("счёт"));
    m_db.executeScript(
        QStringLiteral("create table ProbeUse (ID integer, "
                       "Probe bigint references EngineProbe (ID))"));
    auto kindOf = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const AppError& e) {
            return e.kind();
        }
        return AppError::Kind::Other;
    };
    auto run = [](DbConnection& db, const QString& sql) {
        DbQuery q(db, QStringLiteral("qrRun"));
        q.setSql(sql);
        q.execute();
    };
    run(m_db, QStringLiteral("insert into ProbeUse values (1, %1)").arg(used));
    EXPECT_EQ(kindOf([&] { run(m_db, QStringLiteral("delete from EngineProbe")); }),
              AppError::Kind::RecordInUse);
    EXPECT_EQ(kindOf([&] { run(m_db, QStringLiteral("insert into ProbeUse values (2, -1)")); }),
              AppError::Kind::RecordMissing);

    const int wait = DbConnection::busyTimeoutMs();
    DbConnection::setBusyTimeoutMs(200);
    DbConnection other;
    other.open(m_db.path());
    DbConnection::setBusyTimeoutMs(wait);
    Transaction holding(m_db);
    run(m_db, QStringLiteral("update EngineProbe set Qty = 1"));
    EXPECT_EQ(kindOf([&] {
                  Transaction t(other);
                  run(other, QStringLiteral("update EngineProbe set Qty = 2"));
              }),
              AppError::Kind::Busy);
    holding.commit();
    run(other, QStringLiteral("update EngineProbe set Qty = 2"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DbEngines, ::testing::Values(DbKind::Sqlite, DbKind::Postgres),
                         [](const auto& info) {
                             return info.param == DbKind::Sqlite ? "File" : "Server";
                         });

// The reason a server cannot be used comes first, in Russian, then the
// server's own text; a password is never taken from the URI.
TEST(DbServerConnect, FailureSaysWhatFailed) {
    auto failure = [](const QString& uri) {
        DbConnection db;
        try {
            db.open(uri);
        } catch (const AppError& e) {
            EXPECT_FALSE(db.isOpen());
            return e.text();
        }
        return QStringLiteral("opened");
    };
    // Port 1 of the loopback: nothing listens there.
    const QString down =
        failure(QStringLiteral("postgresql://127.0.0.1:1/books?connect_timeout=5"));
    EXPECT_TRUE(down.startsWith(QStringLiteral("Сервер базы данных недоступен")))
        << qPrintable(down);
    EXPECT_TRUE(down.contains(QLatin1String("127.0.0.1"))) << qPrintable(down);
    EXPECT_TRUE(failure(QStringLiteral("postgres://anna:secret@127.0.0.1/books"))
                    .startsWith(QStringLiteral("Пароль не записывается")));
    EXPECT_TRUE(failure(QStringLiteral("postgresql://127.0.0.1/books?nosuchoption=1"))
                    .startsWith(QStringLiteral("Неверный адрес")));
    if (serverUri().isEmpty()) {
        GTEST_SKIP() << "DORSANTI_TEST_PG holds no server URI: a missing database needs a server";
    }
    QUrl other(serverUri());
    other.setPath(QStringLiteral("/dorsanti_no_such_books"));
    const QString missing = failure(other.toString());
    EXPECT_TRUE(missing.startsWith(QStringLiteral("На сервере нет такой базы данных")))
        << qPrintable(missing);
    EXPECT_TRUE(missing.contains(QLatin1String("dorsanti_no_such_books"))) << qPrintable(missing);
    QUrl stranger(serverUri());
    QUrlQuery query(stranger);
    query.removeAllQueryItems(QStringLiteral("user"));
    query.addQueryItem(QStringLiteral("user"), QStringLiteral("dorsanti_no_such_role"));
    stranger.setQuery(query);
    const QString refused = failure(stranger.toString());
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Сервер базы данных не пустил")))
        << qPrintable(refused);
}

}  // namespace
