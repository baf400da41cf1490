// Word Count.
#include "app/frmmain.h"
#include "format/core/wordcount.h"
#include "platform/qt/textbox.h"

void frmmain::wordcount1_Click() {
    const WordCount c = countWords(currentText()->Text());
    ws_.setAnswer(msg().MsgBox(wordCountMessage(c), vbOKOnly, programTitle()));
}
