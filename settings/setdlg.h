// Placeholder until the settings window lands: the interface the main window relies on.
#pragma once
#include <QDialog>

class SetDlg : public QDialog {
    Q_OBJECT
public:
    explicit SetDlg(QWidget* parent = nullptr);
    int DoModal() { return exec(); }

    int m_moduleAddress = 1;
    int m_baudIndex = 3;
    int m_parityIndex = 0;
};
