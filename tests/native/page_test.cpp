/*
 * Sets QHYF_SERVER once per class, resets dialog scripting before each test and checks that no
 * answer is pending afterwards.
 */
#include "tests/native/page_test.h"

#include "native/kit/script.h"
#include "tests/support/http_server.h"

#include <QtTest>

void PageTest::initTestCase() {
    qputenv("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toUtf8());
}

void PageTest::init() {
    ui::script::reset();
    ui::script::set_strict(true);
}

void PageTest::cleanup() {
    QCOMPARE(ui::script::pending(), 0);
}
