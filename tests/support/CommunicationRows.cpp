// The communication fixture takes the description from the communications layer; the other rows of
// TableRows need no more than the data layer.
#include "tests/support/TableRows.h"

#include "communications/Communications.h"
#include "data/Tdm.h"

namespace TableRows {

qint64 addCommunication(Tdm &data, int anno, int progressivo, const QString &stato, const QVariant &nomeFile)
{
    const qint64 id = insert(data, "DENUNCE",
                             {{"ANNO", anno},
                              {"PROGRESSIVO", progressivo},
                              {"DESCRIZIONE", Communications::description(progressivo, anno)},
                              {"STATO", stato},
                              {"NOME_FILE", nomeFile}});
    data.ttDENUNCE->refresh();
    data.ttDENUNCE->moveToKey(id);
    return id;
}

} // namespace TableRows
