#pragma once

class QWidget;

// actAggiornamento, actScrivici, actGuida, actNormativa, actStorico.
namespace ServiceActions {
void aggiornamento(QWidget *parent); // modal; returns when the update dialog has closed
void scrivici(QWidget *parent);
void guida(QWidget *parent);
void normativa(QWidget *parent);
void storico(QWidget *parent);
} // namespace ServiceActions
