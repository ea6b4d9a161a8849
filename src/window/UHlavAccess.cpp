// What assistive technology reads of the window: a name for every control
// that has no caption of its own (display fields, number fields, the log),
// a description (also the hint) where the caption alone says too little,
// and the labels tied to the fields they name. The captions themselves are
// the names of buttons, boxes, groups and radio items.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "window/MaskEdit.h"
#include "window/Memo.h"
#include "window/NumberEdit.h"
#include "window/RadioGroup.h"
#include "window/SpinEdit.h"
#include "window/UHlav.h"

namespace {

// One text serves both the screen reader and the mouse hint, so the two cannot drift apart. A
// later call for the same control replaces both.
void Describe(QWidget* w, const QString& description)
{
    w->setAccessibleDescription(description);
    w->setToolTip(description);
}

}  // namespace

// Must run after CreateControls, as the constructor does: it dereferences the control pointers,
// which have no initial value, and reads the captions of the lap buttons.
void TForm1::DescribeControls()
{
    struct Row {
        // Filling this from the derived pointers needs their complete types, which is why the
        // headers of the custom controls are included above.
        QWidget* control;
        const char* name;  // nullptr: the caption is the name
        // nullptr leaves both the description and the hint unset; the name then has to say enough.
        const char* description;
    };
    // QT_TR_NOOP only marks a text for the translation tools and yields it unchanged; the
    // translation happens in the tr calls of the loop below. A text added here without the mark
    // would not be collected for translation, since tr(row.name) shows the tools no literal.
    const Row rows[] = {
        {ButtonNuluj0, nullptr, QT_TR_NOOP("Vynulovat stopky 0")},
        {ButtonNuluj1, nullptr, QT_TR_NOOP("Vynulovat stopky 1")},
        {RadioGroupModZobr, nullptr, QT_TR_NOOP("Co ukazuje display; volba se odesle v dalsim cyklu")},
        {RadioGroupStop0, nullptr, QT_TR_NOOP("Stav stopek 0 podle desky")},
        {RadioGroupStop1, nullptr, QT_TR_NOOP("Stav stopek 1 podle desky")},
        {EditMask0, QT_TR_NOOP("Maska"), QT_TR_NOOP("Maska stopek 0")},
        {EditMask1, QT_TR_NOOP("Maska"), QT_TR_NOOP("Maska stopek 1")},
        {EditStav0, QT_TR_NOOP("Stav"), QT_TR_NOOP("Stavove bity stopek 0")},
        {EditStav1, QT_TR_NOOP("Stav"), QT_TR_NOOP("Stavove bity stopek 1")},
        {CheckBoxMezi, nullptr, QT_TR_NOOP("Cist mezicasy a stavy stopek v kazdem cyklu")},
        {NumberEdit1, QT_TR_NOOP("Sepnuti OUT0"), QT_TR_NOOP("Hodnota pro vystup OUT0, 0 az 65535")},
        {CheckBoxOut0, nullptr, QT_TR_NOOP("Odeslat hodnotu na vystup OUT0 v dalsim cyklu")},
        {SpinEdit1, QT_TR_NOOP("Adresa"), QT_TR_NOOP("Adresa desky, 0 az 7")},
        {MaskEditMaska, QT_TR_NOOP("Masky"), QT_TR_NOOP("Maska, dva znaky")},
        {CheckBoxMaska, nullptr, QT_TR_NOOP("Odeslat masku v dalsim cyklu")},
        {Edit1, QT_TR_NOOP("Text na display"), nullptr},
        {CheckBoxText, nullptr, QT_TR_NOOP("Odeslat text na display v dalsim cyklu")},
        {EditTemp, QT_TR_NOOP("Teplota"), nullptr},
        {CheckBoxTemp, nullptr, QT_TR_NOOP("Cist teplotu v kazdem cyklu")},
        {EditVstupy0, QT_TR_NOOP("Vstupy 0"), QT_TR_NOOP("Vstupni port 0")},
        {EditVstupy1, QT_TR_NOOP("Vstupy 1"), QT_TR_NOOP("Vstupni port 1")},
        {CheckBoxVstupy, nullptr, QT_TR_NOOP("Cist vstupy v kazdem cyklu")},
        {EditCasPc, QT_TR_NOOP("PC"), QT_TR_NOOP("Cas tohoto PC")},
        {EditCasDeska, QT_TR_NOOP("Deska"), QT_TR_NOOP("Cas desky")},
        {CheckBoxCas, nullptr, QT_TR_NOOP("Cist cas desky v kazdem cyklu")},
        {CheckBoxNastavCas, nullptr, QT_TR_NOOP("Nastavit hodiny desky na cas PC v dalsim cyklu")},
        {EditStop0, QT_TR_NOOP("Stopky 0"), QT_TR_NOOP("Cas stopek 0")},
        {EditStop1, QT_TR_NOOP("Stopky 1"), QT_TR_NOOP("Cas stopek 1")},
        {CheckBoxStop, nullptr, QT_TR_NOOP("Cist casy stopek v kazdem cyklu")},
        {Memo1, QT_TR_NOOP("Zaznam komunikace"), nullptr},
        {Button1, nullptr, QT_TR_NOOP("Vymazat zaznam")},
        {CheckBoxOdpov, nullptr, QT_TR_NOOP("Zapisovat do zaznamu i kazdou platnou odpoved")},
        {Button3, nullptr, QT_TR_NOOP("Zastavit dotazovani desky")},
        {Button5, nullptr, QT_TR_NOOP("Spustit dotazovani desky")},
        {Button6, nullptr, QT_TR_NOOP("Jeden cyklus dotazu a prikazu")},
        {RadioGroup1, nullptr, QT_TR_NOOP("Port, na kterem je deska")},
    };
    for (const Row& row : rows) {
        if (row.name)
            row.control->setAccessibleName(tr(row.name));
        if (row.description)
            Describe(row.control, tr(row.description));
    }

    // The twelve buttons of the lap block and the eight lap fields.
    QPushButton* const starts[] = {ButtonStart0, ButtonStart1};
    // The first index is the stopwatch, the second the lap. lapFields must keep the same order,
    // because the loop pairs button and field by index and would otherwise give a field the name
    // of another lap.
    QPushButton* const lapButtons[2][4] = {
        {ButtonMezi00, ButtonMezi01, ButtonMezi02, ButtonMezi03},
        {ButtonMezi10, ButtonMezi11, ButtonMezi12, ButtonMezi13},
    };
    QLineEdit* const lapFields[2][4] = {
        {EditMezi00, EditMezi01, EditMezi02, EditMezi03},
        {EditMezi10, EditMezi11, EditMezi12, EditMezi13},
    };
    for (int w = 0; w < 2; ++w) {
        Describe(starts[w], tr("Spustit stopky %1").arg(w));
        for (int lap = 0; lap < 4; ++lap) {
            // The lap fills %1 and the stopwatch %2, the reverse of the digits in the control
            // names: for ButtonMezi12, w is 1 and lap is 2, which gives "Zachytit mezicas 2 stopek
            // 1".
            Describe(lapButtons[w][lap], tr("Zachytit mezicas %1 stopek %2").arg(lap).arg(w));
            // The field borrows its button's caption, so EditMezi00 is named "Mezi 00" in whatever
            // language the caption was created. The text is copied once; a caption changed later
            // would not reach the field.
            lapFields[w][lap]->setAccessibleName(lapButtons[w][lap]->text());
            Describe(lapFields[w][lap], tr("Mezicas %1 stopek %2").arg(lap).arg(w));
        }
    }

    // The label numbers do not follow the order of the fields: in the time group Label3 is "PC"
    // and Label2 is "Deska". Pair them by the captions and places given in CreateControls, not by
    // number.
    const std::pair<QLabel*, QWidget*> labels[] = {
        {Label1, EditMask0},
        {Label4, EditStav0},
        {Label5, EditMask1},
        {Label6, EditStav1},
        {Label7, SpinEdit1},
        {Label3, EditCasPc},
        {Label2, EditCasDeska},
    };
    for (const auto& [label, field] : labels)
        label->setBuddy(field);

    // The indexes are the order of the addTab calls in CreateControls: 0 is TabSheet1, the board
    // page, and 1 is TabSheet2, the log page. Reordering the pages there means changing these two
    // lines as well, as nothing would report the swapped hints.
    PageControl1->setTabToolTip(0, tr("Deska: hodnoty a prikazy"));
    PageControl1->setTabToolTip(1, tr("Zaznam komunikace, dotazovani a volba portu"));
}
