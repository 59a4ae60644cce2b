#include "recovery/ui/widgets/testlist.h"

#include "ui_testlist.h"

testlist::testlist(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::testlist>())
{
    m_ui->setupUi(this);
}

testlist::~testlist() = default;

void testlist::on_btnLoad_clicked() {}
