// Word Count.
#include "app/frmmain.h"
#include "format/core/wordcount.h"
#include "platform/qt/textbox.h"

void frmmain::wordcount1_Click() {
    // Read span by span: no copy of the page.
    const WordCount c = countWords(currentText()->document());
    ws_.setAnswer(msg().MsgBox(wordCountMessage(c), vbOKOnly, programTitle()));
}
