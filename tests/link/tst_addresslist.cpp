// Module address lists as velt, velt-cli and velt-sim take them.
#include "link/addresslist.h"

#include <QtTest>

using namespace velt;
using namespace velt::link;

class AddressListTest : public QObject {
    Q_OBJECT
private slots:
    // Each row's expected text is either the addresses joined by commas, or "!" followed by a word
    // the error must contain. The rows show what is accepted: addresses run from 1 to 247 (0 and
    // 248 are refused), the written order is kept, and any address given twice is refused, even
    // when two ranges overlap.
    void lists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // the addresses, or "!" and a word of the reason
        QTest::newRow("one") << "1" << "1";
        QTest::newRow("edges") << "1,247" << "1,247";
        QTest::newRow("range") << "5-8" << "5,6,7,8";
        QTest::newRow("mixed, in the order written") << "9,1,2,5-7" << "9,1,2,5,6,7";
        QTest::newRow("one-address range") << "3-3" << "3";
        QTest::newRow("empty") << "" << "!empty";
        QTest::newRow("hole") << "1,,2" << "!empty";
        QTest::newRow("trailing comma") << "1," << "!empty";
        QTest::newRow("zero") << "0" << "!outside";
        QTest::newRow("248") << "248" << "!outside";
        QTest::newRow("range past 247") << "240-250" << "!outside";
        QTest::newRow("backwards") << "5-3" << "!backwards";
        QTest::newRow("twice") << "1,2,1" << "!twice";
        QTest::newRow("overlapping ranges") << "1-4,3-6" << "!twice";
        QTest::newRow("word") << "abc" << "!not an address";
        QTest::newRow("spaces") << "1, 2" << "!not an address";
        QTest::newRow("negative") << "-1" << "!not an address";
    }
    // A failing row only needs its reason fragment to appear somewhere in the error. A passing row
    // compares the whole list as text, so "5-8" must come back as "5,6,7,8", in that order.
    void lists()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        std::vector<int> addresses;
        std::string error;
        const bool ok = parseAddressList(text.toStdString(), addresses, error);
        if (expected.startsWith('!')) {
            QVERIFY(!ok);
            // mid(1) drops the leading "!", so "!twice" checks that the error contains "twice".
            QVERIFY2(QString::fromStdString(error).contains(expected.mid(1)), error.c_str());
            return;
        }
        QVERIFY2(ok, error.c_str());
        QStringList got;
        for (int a : addresses)
            got << QString::number(a);
        QCOMPARE(got.join(','), expected);
    }

    // These rows fix how a list is written back. A run of three or more ascending addresses
    // becomes a range. A pair stays as two addresses. A descending run such as 8,7,6 is written as
    // it stands, because order is kept.
    void writtenBackShortest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("single") << "7" << "7";
        QTest::newRow("pair stays a pair") << "1,2" << "1,2";
        QTest::newRow("run of three") << "1,2,3" << "1-3";
        QTest::newRow("mixed") << "1,2,5-8,10" << "1,2,5-8,10";
        QTest::newRow("order kept") << "8,7,6" << "8,7,6";
    }
    // The shortest form is checked twice: against the exact expected text, and by parsing it again
    // to get the same vector.
    void writtenBackShortest()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        std::vector<int> addresses;
        std::string error;
        QVERIFY(parseAddressList(text.toStdString(), addresses, error));
        QCOMPARE(QString::fromStdString(formatAddressList(addresses)), written);
        // What is written back reads as the same list.
        std::vector<int> again;
        QVERIFY(parseAddressList(formatAddressList(addresses), again, error));
        QCOMPARE(again, addresses);
    }
};

QTEST_GUILESS_MAIN(AddressListTest)
#include "tst_addresslist.moc"
