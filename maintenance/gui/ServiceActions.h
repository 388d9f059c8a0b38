#pragma once

class QString;
class QWidget;

// actAggiornamento, actScrivici, actGuida, actNormativa, actStorico.
namespace ServiceActions {
void aggiornamento(QWidget *parent); // modal; returns when the update dialog has closed
void scrivici(QWidget *parent);
void guida(QWidget *parent);
// F1: the guide at `section` (an anchor of its first page; empty: the beginning). Over a modal window
// it is modal itself, so it can be read and scrolled; Esc closes it and gives the keys back.
void guidaAt(QWidget *parent, const QString &section);
void normativa(QWidget *parent);
void storico(QWidget *parent);
} // namespace ServiceActions
