// Every road that gives or takes a document number, on both engines: every
// kind's draws (NewEntryNo, NewEntryDocNoSerial) and the check every typed
// number's save goes through (StockDocCheckBeforeSave, TCommonService::
// TakeDocNo), over every table of documents the schema holds. Numbers that
// only look like one the book holds (full-width digits and letters, blanks,
// no-break and zero-width spaces, another letter case) and numbers taken at
// the same moment on two connections: no number is ever held twice.
#include "NumberedKinds.h"
#include "TestBook.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDocNo.h"
#include "qmSession.h"
#include "qmStockDocService.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <random>
#include <thread>

namespace {

// The characters a number may be typed or pasted with that the book's form
// drops: blanks of every width, the no-break and zero-width spaces, joiners,
// the word joiner, the byte order mark, the soft hyphen.
const char32_t kDropped[] = {U' ',      U'\t',     U'\u00a0', U'\u3000', U'\u2009', U'\u200b',
                             U'\u200c', U'\u200d', U'\u2060', U'\ufeff', U'\u00ad', U'\u202f'};

// A text that looks like `number` and is it in the book's form: digits and
// letters in full width or another case, with blanks and format characters
// among them, drawn from `random`. Never the number itself.
QString lookAlike(const QString& number, std::mt19937& random)
{
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    QString text;
    for (const QChar c : number) {
        if (c.isDigit() && chance(50))
            text += QChar(0xff10 + c.digitValue());
        else if (c.isLetter() && chance(30))
            text += QChar(0xff21 + (c.toUpper().unicode() - 'A'));
        else if (c.isLetter() && chance(40))
            text += c.toLower();
        else
            text += c;
    }
    const int blanks = 1 + int(random() % 2);
    for (int i = 0; i < blanks || text == number; ++i) {
        const char32_t blank = kDropped[random() % std::size(kDropped)];
        text.insert(int(random() % (text.size() + 1)), QString::fromUcs4(&blank, 1));
    }
    return text;
}

// The seed of the run: QM_TEST_SEED replays one.
quint32 runSeed()
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("QM_TEST_SEED").toUInt(&ok);
    return ok ? given : QRandomGenerator::global()->generate();
}

} // namespace

class DocNumberRoadsTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(QDateTime(m_day, QTime(12, 0)));
        m_kinds = numberedKinds(s());
        m_tables = documentTablesOfSchema(s());
    }
    void TearDown() override
    {
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    TqmSession& s() { return *TqmSession::GetSession(); }

    // Every table of documents with the kinds it keeps (each a road of a
    // typed number of its own); a table no kind names is typed into as its
    // own. A table whose key the sweep cannot find fails, named.
    QList<NumberedKind> typedTables()
    {
        QList<NumberedKind> typed;
        for (const QString& table : m_tables) {
            bool hasKind = false;
            for (const NumberedKind& kind : m_kinds)
                if (kind.Table.compare(table, Qt::CaseInsensitive) == 0) {
                    typed << kind;
                    hasKind = true;
                }
            if (!hasKind) {
                NumberedKind own{QString(), table, QString(), keyColumn(s(), table)};
                own.BySite = s().TableColumns(table).contains("PosSiteID", Qt::CaseInsensitive);
                EXPECT_FALSE(own.Key.isEmpty())
                    << "no key found for the table " << table.toStdString();
                typed << own;
            }
        }
        return typed;
    }

    // A typed number saved as every document save does it: the one check
    // under the number's lock, then the row with the number the check gave,
    // in one transaction. The number stored; raises what the check raised.
    QString saveTyped(TqmSession& on, const NumberedKind& kind, const QString& typed,
                      const std::function<void()>& beforeCommit = {})
    {
        return TqmInTransaction(on, [&] {
            const QString key = NextDocumentKey(QStringLiteral("T"));
            const QString number =
                StockDocCheckBeforeSave(kind.Table, kind.Key, key, kind.Type, typed, nullptr);
            addDocument(on, kind, number, QDateTime(m_day, QTime(14, 0)), key);
            if (beforeCommit)
                beforeCommit();
            return number;
        });
    }

    // A drawn number saved with its document in one transaction, as the
    // stations save a new bill.
    QString saveDrawn(TqmSession& on, const NumberedKind& kind, bool serial,
                      const std::function<void(const QString& number)>& beforeCommit = {})
    {
        return TqmInTransaction(on, [&] {
            const QString number = serial ? TCommonService::NewEntryDocNoSerial(kind.Type, m_day)
                                          : TCommonService::NewEntryNo(kind.Type, m_day);
            addDocument(on, kind, number, QDateTime(m_day, QTime(13, 0)));
            if (beforeCommit)
                beforeCommit(number);
            return number;
        });
    }

    // Whether a connection waits for the number's lock: on PostgreSQL a
    // lock of the server not granted, on SQLite a writer of this program
    // waiting for its turn.
    bool someoneWaits()
    {
        if (engine() == TestEngine::SQLite)
            return s().WritersWaiting() > 0;
        return VarToInt(s().ExecQueryScale(
                   "SELECT COUNT(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database"
                   " WHERE d.datname = current_database() AND NOT l.granted")) > 0;
    }

    const QDate m_day{2026, 12, 16};
    QList<NumberedKind> m_kinds;
    QStringList m_tables;
};

// The program's form of a number and the book's function NormalDocNo give
// the same text for every character that changes (all of Unicode that
// compatibility maps to something else, every blank and format character)
// and a sample of the others, between letters and digits of a number.
TEST_P(DocNumberRoadsTest, TheBooksFormOfANumberIsTheProgramsOnBothEngines)
{
    const quint32 seed = runSeed();
    SCOPED_TRACE("QM_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    QList<char32_t> characters;
    for (char32_t c = 1; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        // Every character the form drops, known to Unicode or only kept
        // for it (the default ignorables' reserved code points); of the
        // rest, those both the program's and the server's tables know.
        if (TqmDocNoDropsCharacter(c)) {
            characters << c;
            continue;
        }
        if (QChar::unicodeVersion(c) == QChar::Unicode_Unassigned ||
            QChar::unicodeVersion(c) > QChar::Unicode_13_0)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        // The noncharacters always: SQLite hands U+FFFE and U+FFFF back to
        // the program as U+FFFD, so only the book itself can compare them.
        if (TqmNormalDocNo(one) != one || (c & 0xfffe) == 0xfffe || (c >= 0xfdd0 && c <= 0xfdef) ||
            random() % 200 == 0)
            characters << c;
    }
    ASSERT_GT(characters.size(), 5000);
    ASSERT_TRUE(characters.contains(0xfffe) && characters.contains(0xffff));
    constexpr int kBatch = 100;
    int compared = 0;
    for (qsizetype from = 0; from < characters.size(); from += kBatch) {
        QStringList columns;
        TqmParameters p;
        QStringList texts;
        for (qsizetype i = from; i < qMin(from + kBatch, characters.size()); ++i) {
            const char32_t c = characters[i];
            const QString text = "XS2026" + QString::fromUcs4(&c, 1) + "1216";
            // Compared in the book, where the text is what was bound; the
            // form read back names what differed.
            columns << QString("CASE WHEN NormalDocNo(:T%1) = :F%1 THEN 1 ELSE 0 END AS S%1,"
                               " NormalDocNo(:T%1) AS N%1")
                           .arg(i - from);
            p.Add(QString("T%1").arg(i - from), text);
            p.Add(QString("F%1").arg(i - from), TqmNormalDocNo(text));
            texts << text;
        }
        const TqmDataSetPtr row = s().ExecQuery("SELECT " + columns.join(", "), p);
        for (int i = 0; i < texts.size(); ++i) {
            const char32_t c = characters[from + i];
            EXPECT_EQ(VarToInt(row->ValueAt(0, 2 * i)), 1)
                << "U+" << QString::number(quint32(c), 16).toStdString() << ": "
                << VarToString(row->ValueAt(0, 2 * i + 1)).toStdString() << " in the book, "
                << TqmNormalDocNo(texts[i]).toStdString() << " in the program";
            // A noncharacter is no part of a number: refused in words.
            if ((c & 0xfffe) == 0xfffe || (c >= 0xfdd0 && c <= 0xfdef)) {
                EXPECT_FALSE(TqmDocNoRefusal(TqmNormalDocNo(texts[i])).isEmpty())
                    << "U+" << QString::number(quint32(c), 16).toStdString();
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, characters.size());
    // What shows as nothing goes, as the blanks do: the combining grapheme
    // joiner, variation selectors, Hangul fillers (their half-width one
    // becomes one), the Braille blank, Mongolian selectors, tags; and the
    // form of the form is the form where a dropped character let its
    // neighbours compose.
    for (const char32_t c :
         {0x034fu, 0xfe00u, 0xfe0fu, 0xe0100u, 0xe01efu, 0x115fu, 0x1160u, 0x3164u, 0xffa0u,
          0x2800u, 0x180bu, 0x180fu, 0xe0000u, 0xe0fffu, 0x17b4u, 0xfff0u}) {
        const QString text = "XS2026" + QString::fromUcs4(&c, 1) + "1216";
        EXPECT_EQ(TqmNormalDocNo(text), "XS20261216")
            << "U+" << QString::number(quint32(c), 16).toStdString();
    }
    const QString composed = TqmNormalDocNo(QStringLiteral("XSa\u034f\u0301"));
    EXPECT_EQ(composed, QStringLiteral("XS\u00e1"));
    EXPECT_EQ(TqmNormalDocNo(composed), composed);
    EXPECT_EQ(VarToString(s().ExecQueryScale("SELECT NormalDocNo(:T)",
                                             TqmParameters().Add("T", "XSa\u034f\u0301"))),
              composed);
    // What a Chinese input method in full-width mode types, and what a paste
    // brings along.
    EXPECT_EQ(TqmNormalDocNo(QStringLiteral("ＸＳ２０２６１２１６００３４")), "XS202612160034");
    EXPECT_EQ(TqmNormalDocNo(QStringLiteral("XS 2026\u00a01216\u200b0034\ufeff")),
              "XS202612160034");
    EXPECT_EQ(TqmDocNoRefusal(TqmNormalDocNo(QStringLiteral("\u3000\u200b "))),
              QStringLiteral("请填写单据编号!"));
    EXPECT_FALSE(TqmDocNoRefusal(QStringLiteral("XS\u0007")).isEmpty());
}

// Every kind's numbers drawn both ways and saved, and for every table of
// documents (and every kind it keeps) numbers typed that look like a number
// a document of any table holds, or like one a counter gave a station whose
// bill is not saved yet: each is refused. Numbers typed that look like none
// are saved in the book's form, and the draws pass them. At the end no
// number is held twice, compared in that form.
TEST_P(DocNumberRoadsTest, NoRoadGivesOrTakesANumberTheBookHoldsOrGaveOut)
{
    const quint32 seed = runSeed();
    SCOPED_TRACE("QM_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    ASSERT_GE(m_kinds.size(), 10);
    const QList<NumberedKind> typed = typedTables();
    ASSERT_GE(typed.size(), m_kinds.size());
    // Every table of documents is reached by a typed road; every kind's own
    // table is one of them.
    for (const QString& table : m_tables)
        EXPECT_TRUE(std::any_of(typed.begin(), typed.end(),
                                [&](const NumberedKind& k) {
                                    return k.Table.compare(table, Qt::CaseInsensitive) == 0;
                                }))
            << "no typed road reaches " << table.toStdString();

    // Numbers of every kind, drawn both ways and saved; and two more of each
    // kind's counter given to a station that has not saved its bill yet.
    struct Held {
        QString Number;
        NumberedKind By;
    };
    QList<Held> held;
    QStringList given;
    for (const NumberedKind& kind : m_kinds) {
        SCOPED_TRACE(kind.Type.toStdString());
        for (int i = 0; i < 3; ++i) {
            held.append({saveDrawn(s(), kind, false), kind});
            held.append({saveDrawn(s(), kind, true), kind});
        }
        for (int i = 0; i < 2; ++i)
            given << TCommonService::NewEntryDocNoSerial(kind.Type, m_day);
    }
    EXPECT_EQ(NumberFaults(s(), m_tables), QStringList());

    const auto refused = [&](const NumberedKind& into, const QString& text) {
        try {
            saveTyped(s(), into, text);
            return QString();
        } catch (const TqmException& e) {
            return e.message();
        }
    };
    int serial = 9000;
    for (const NumberedKind& into : typed) {
        SCOPED_TRACE((into.Table + " " + into.Type).toStdString());
        // A number a document holds: of another table, or of this kind (a
        // document of another kind of the table may carry it: a purchase
        // return its receipt's).
        QList<Held> clashing;
        for (const Held& h : held)
            if (h.By.Table.compare(into.Table, Qt::CaseInsensitive) != 0 || h.By.Type == into.Type)
                clashing << h;
        ASSERT_FALSE(clashing.isEmpty());
        for (int i = 0; i < 4; ++i) {
            const QString number = clashing[int(random() % clashing.size())].Number;
            const QString text = lookAlike(number, random);
            SCOPED_TRACE(text.toStdString());
            const QString refusal = refused(into, text);
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("单据编号重复，已有 单据编号:")))
                << refusal.toStdString();
        }
        // A number a counter gave a station for a bill not saved yet.
        const QString text = lookAlike(given[int(random() % given.size())], random);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(refused(into, text).startsWith(QStringLiteral("单据编号重复")));
        // A number nobody holds, of a kind's head: saved in the book's form.
        const NumberedKind& of = m_kinds[int(random() % m_kinds.size())];
        const QString fresh = dayHead(of, m_day) + QString::number(++serial);
        EXPECT_EQ(saveTyped(s(), into, lookAlike(fresh, random)).toUpper(), fresh.toUpper());
        held.append({fresh, into});
    }
    // Blanks alone are no number; a control character is none either.
    EXPECT_EQ(refused(typed.first(), QStringLiteral("\u3000\u200b")),
              QStringLiteral("请填写单据编号!"));
    EXPECT_FALSE(refused(typed.first(), QStringLiteral("XS\u0001")).isEmpty());

    // The draws of every kind go on past every number held or given.
    for (const NumberedKind& kind : m_kinds) {
        SCOPED_TRACE(kind.Type.toStdString());
        for (int i = 0; i < 4; ++i) {
            const QString drawn = saveDrawn(s(), kind, i % 2 == 1);
            EXPECT_FALSE(given.contains(drawn, Qt::CaseInsensitive)) << drawn.toStdString();
        }
    }
    EXPECT_EQ(NumberFaults(s(), m_tables), QStringList());
}

// A typed number and a drawn one taken at the same moment on two
// connections, for every table of documents against every kind's counter in
// turn: whichever comes first, the other waits for it and passes or refuses
// the number, and no number is held twice. A bill's number drawn without a
// transaction (its save still to come) is refused to a typed save as well.
TEST_P(DocNumberRoadsTest, ATypedNumberAndADrawnOneTakenAtOnceAreNeverOne)
{
    const quint32 seed = runSeed();
    SCOPED_TRACE("QM_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const QList<NumberedKind> typed = typedTables();
    ASSERT_FALSE(typed.isEmpty());
    // Runs `first` on a station of its own, held open inside its transaction
    // once it has taken its number, while `second` runs on another; `first`
    // commits once `second` is done or waits for it. What each answered,
    // or raised.
    struct Outcome {
        QString First;
        QString Second;
        QString SecondRefusal;
    };
    const auto race = [&](const std::function<QString(const std::function<void()>&)>& first,
                          const std::function<QString()>& second) {
        Outcome outcome;
        std::promise<void> holding;
        std::promise<void> go;
        std::shared_future<void> goFuture = go.get_future().share();
        std::thread one([&] {
            bool held = false;
            try {
                outcome.First = first([&] {
                    held = true;
                    holding.set_value();
                    goFuture.wait();
                });
            } catch (const TqmException& e) {
                outcome.First = "refused: " + e.message();
            }
            if (!held)
                holding.set_value();
            TqmSession::FreeCurrentThreadSession();
        });
        holding.get_future().wait();
        std::atomic<bool> done{false};
        std::thread two([&] {
            try {
                outcome.Second = second();
            } catch (const TqmException& e) {
                outcome.SecondRefusal = e.message();
            }
            done = true;
            TqmSession::FreeCurrentThreadSession();
        });
        // The second is done, or waits for the first: either way the first
        // may now commit. The deadline only bounds a test that hangs.
        QDeadlineTimer patience(120000);
        while (!done && !someoneWaits() && !patience.hasExpired())
            QThread::msleep(2);
        go.set_value();
        one.join();
        two.join();
        return outcome;
    };
    for (int t = 0; t < typed.size(); ++t) {
        const NumberedKind& into = typed[t];
        const NumberedKind& drawn = m_kinds[t % m_kinds.size()];
        SCOPED_TRACE((into.Table + " " + into.Type + " / " + drawn.Type).toStdString());
        // The number the kind's counter gives next.
        const QString next = TCommonService::PreReadEntryDocNoSerial(drawn.Type, m_day);
        {
            SCOPED_TRACE("typed first");
            const Outcome o = race(
                [&](const std::function<void()>& hold) {
                    return saveTyped(*TqmSession::GetSession(), into, lookAlike(next, random),
                                     hold);
                },
                [&] { return TCommonService::NewEntryDocNoSerial(drawn.Type, m_day); });
            EXPECT_EQ(o.First.toUpper(), next.toUpper());
            EXPECT_TRUE(o.SecondRefusal.isEmpty()) << o.SecondRefusal.toStdString();
            EXPECT_NE(o.Second.toUpper(), next.toUpper()) << "the draw gave the typed number";
        }
        const QString second = TCommonService::PreReadEntryDocNoSerial(drawn.Type, m_day);
        {
            SCOPED_TRACE("drawn first");
            QString bill;
            const Outcome o = race(
                [&](const std::function<void()>& hold) {
                    return saveDrawn(*TqmSession::GetSession(), drawn, true,
                                     [&](const QString& number) {
                                         bill = number;
                                         hold();
                                     });
                },
                [&] {
                    return saveTyped(*TqmSession::GetSession(), into, lookAlike(bill, random));
                });
            EXPECT_EQ(o.First, second);
            EXPECT_TRUE(o.Second.isEmpty()) << o.Second.toStdString() << " saved again";
            EXPECT_TRUE(o.SecondRefusal.startsWith(QStringLiteral("单据编号重复")))
                << o.SecondRefusal.toStdString();
        }
        {
            SCOPED_TRACE("drawn without a transaction, its bill still to be saved");
            const QString given = TCommonService::NewEntryDocNoSerial(drawn.Type, m_day);
            EXPECT_THROW(saveTyped(s(), into, lookAlike(given, random)), TqmException);
        }
    }
    EXPECT_EQ(NumberFaults(s(), m_tables), QStringList());
}

QM_INSTANTIATE_BOOK_TESTS(DocNumberRoadsTest);
