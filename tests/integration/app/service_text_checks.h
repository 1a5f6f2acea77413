#pragma once

// Checks that text from the service is shown as written: a loopback server that counts who
// fetches from it (the address an <img> in a title names), and a walk over a window's items
// for texts with markup that an item would draw as markup.

#include <QHostAddress>
#include <QQuickItem>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// Answers every request 404 and counts the connections: each is a fetch that some text set off.
class CountingServer {
public:
    CountingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listening() const { return m_server.isListening(); }
    int connections() const { return m_connections; }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// The texts of visible items under item that hold markup and would draw it as markup: every
// item with a text format (Text, Label, the controls' labels) whose format is not plain.
inline void collectMarkupShownAsMarkup(QQuickItem *item, QStringList &found)
{
    if (!item || !item->isVisible())
        return;
    const QVariant format = item->property("textFormat");
    const QString shown = item->property("text").toString();
    if (format.isValid() && shown.contains(QLatin1Char('<')) && format.toInt() != 0 /* Text.PlainText */)
        found << shown;
    for (QQuickItem *child : item->childItems())
        collectMarkupShownAsMarkup(child, found);
}

// The texts of all visible items under item.
inline void collectShownTexts(QQuickItem *item, QStringList &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->property("textFormat").isValid())
        found << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
        collectShownTexts(child, found);
}
