<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AnonymityView</name>
    <message>
        <source>Corvane is shutting down</source>
        <translation>Corvane wird beendet</translation>
    </message>
    <message>
        <source>Corvane is not running</source>
        <translation>Corvane läuft nicht</translation>
    </message>
    <message>
        <source>Start Corvane Anonymous</source>
        <translation>Corvane Anonym starten</translation>
    </message>
    <message>
        <source>Wait</source>
        <translation>Bitte warten</translation>
    </message>
    <message>
        <source>Starting the Corvane software</source>
        <translation>Die Corvane-Software wird gestartet</translation>
    </message>
    <message>
        <source>Stop Corvane Proxy Chain</source>
        <translation>Corvane Proxy Chain stoppen</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>Anonymität</translation>
    </message>
    <message>
        <source>Connecting to Corvane</source>
        <translation>Verbindung zu Corvane wird hergestellt</translation>
    </message>
    <message>
        <source>Authenticating to Corvane</source>
        <translation>Anmeldung bei Corvane</translation>
    </message>
    <message>
        <source>Connected to the Corvane network!</source>
        <translation>Mit dem Corvane-Netzwerk verbunden!</translation>
    </message>
    <message>
        <source>Connecting to a relay directory</source>
        <translation>Verbindung zu einem Relay-Verzeichnis wird hergestellt</translation>
    </message>
    <message>
        <source>Establishing an encrypted directory connection</source>
        <translation>Verschlüsselte Verzeichnisverbindung wird aufgebaut</translation>
    </message>
    <message>
        <source>Retrieving network status</source>
        <translation>Netzwerkstatus wird abgerufen</translation>
    </message>
    <message>
        <source>Loading network status</source>
        <translation>Netzwerkstatus wird geladen</translation>
    </message>
    <message>
        <source>Loading authority certificates</source>
        <translation>Zertifikate der Verzeichnisautoritäten werden geladen</translation>
    </message>
    <message>
        <source>Requesting relay information</source>
        <translation>Relay-Informationen werden angefordert</translation>
    </message>
    <message>
        <source>Loading relay information</source>
        <translation>Relay-Informationen werden geladen</translation>
    </message>
    <message>
        <source>Connecting to the Corvane network</source>
        <translation>Verbindung zum Corvane-Netzwerk wird hergestellt</translation>
    </message>
    <message>
        <source>Establishing a Corvane circuit</source>
        <translation>Corvane-Kette wird aufgebaut</translation>
    </message>
    <message>
        <source>miscellaneous</source>
        <translation>Sonstiges</translation>
    </message>
    <message>
        <source>identity mismatch</source>
        <translation>Identität stimmt nicht überein</translation>
    </message>
    <message>
        <source>done</source>
        <translation>fertig</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>connection timeout</source>
        <translation>Zeitüberschreitung der Verbindung</translation>
    </message>
    <message>
        <source>read/write error</source>
        <translation>Lese-/Schreibfehler</translation>
    </message>
    <message>
        <source>no route to host</source>
        <translation>keine Route zum Host</translation>
    </message>
    <message>
        <source>insufficient resources</source>
        <translation>unzureichende Ressourcen</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>%1 failed (%2)</source>
        <translation>%1 fehlgeschlagen (%2)</translation>
    </message>
    <message>
        <source>Proxy Chain Applied: <byte value="xd"/>
%1</source>
        <translation>Proxykette angewendet: <byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>New Identity</source>
        <translation>Neue Identität</translation>
    </message>
    <message>
        <source>All subsequent connections will use the new proxy chain: %1</source>
        <translation>Alle folgenden Verbindungen verwenden die neue Proxykette: %1</translation>
    </message>
    <message>
        <source>Install LSP module failed, please login as administrator and try again.</source>
        <translation>Das LSP-Modul konnte nicht installiert werden. Bitte melden Sie sich als Administrator an und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Corvane Proxy Chain is not started.</source>
        <translation>Corvane Proxy Chain ist nicht gestartet.</translation>
    </message>
    <message>
        <source>Are you sure you want to quit?</source>
        <translation>Möchten Sie das Programm wirklich beenden?</translation>
    </message>
    <message>
        <source>Closing Corvane Proxy Chain will restore your original IP address and make you traceable on the internet. Are you sure to quit?</source>
        <translation>Wenn Sie Corvane Proxy Chain schließen, gilt wieder Ihre ursprüngliche IP-Adresse und Sie sind im Internet nachverfolgbar. Möchten Sie wirklich beenden?</translation>
    </message>
    <message>
        <source>Program [%1]</source>
        <translation>Programme [%1]</translation>
    </message>
    <message>
        <source>Tor kept the same relays; try again in a few seconds.</source>
        <translation>Tor hat dieselben Relays behalten; versuchen Sie es in einigen Sekunden erneut.</translation>
    </message>
    <message>
        <source>Listed programs are blocked until you press Start or Stop.</source>
        <translation>Gelistete Programme sind blockiert, bis Sie „Anonym starten“ oder „Stoppen“ drücken.</translation>
    </message>
    <message>
        <source>Tor could not start: %1</source>
        <translation>Tor konnte nicht starten: %1</translation>
    </message>
    <message>
        <source>Tor&apos;s control port could not be reached: %1</source>
        <translation>Der Steuerport von Tor war nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>Tor&apos;s control port was not trusted and was told nothing: %1.</source>
        <translation>Dem Steuerport von Tor wurde nicht vertraut und nichts mitgeteilt: %1.</translation>
    </message>
    <message>
        <source>The control connection to Tor was closed.</source>
        <translation>Die Steuerverbindung zu Tor wurde geschlossen.</translation>
    </message>
    <message>
        <source>Tor could not start: port %1 is already in use by another program.</source>
        <translation>Tor konnte nicht starten: Port %1 wird bereits von einem anderen Programm verwendet.</translation>
    </message>
    <message>
        <source>Starting the bridge transport</source>
        <translation>Der Brücken-Transport wird gestartet</translation>
    </message>
    <message>
        <source>Reaching the bridge through its transport</source>
        <translation>Die Brücke wird über ihren Transport erreicht</translation>
    </message>
    <message>
        <source>Connecting to the proxy server</source>
        <translation>Verbindung zum Proxyserver wird hergestellt</translation>
    </message>
    <message>
        <source>Reaching the network through the proxy server</source>
        <translation>Das Netzwerk wird über den Proxyserver erreicht</translation>
    </message>
    <message>
        <source>Connecting to the bridge</source>
        <translation>Verbindung zur Brücke wird hergestellt</translation>
    </message>
    <message>
        <source>Connected to the bridge</source>
        <translation>Mit der Brücke verbunden</translation>
    </message>
    <message>
        <source>Handshaking with the bridge</source>
        <translation>Handshake mit der Brücke läuft</translation>
    </message>
    <message>
        <source>Handshake with the bridge done</source>
        <translation>Handshake mit der Brücke abgeschlossen</translation>
    </message>
    <message>
        <source>No bridge answers. Check the bridge lines in Settings (address, port, fingerprint and cert) or try other bridges.</source>
        <translation>Keine Brücke antwortet. Prüfen Sie die Brücken-Zeilen in den Einstellungen (Adresse, Port, Fingerabdruck und Zertifikat) oder versuchen Sie andere Brücken.</translation>
    </message>
    <message>
        <source> Chain: %1</source>
        <translation> Kette: %1</translation>
    </message>
</context>
<context>
    <name>BootstrapStallWatch</name>
    <message>
        <source> (%1)</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>Tor cannot reach the network%1. Check the connection, or set a proxy in Settings; Tor keeps trying.</source>
        <translation>Tor erreicht das Netzwerk nicht%1. Prüfen Sie die Verbindung oder legen Sie in den Einstellungen einen Proxy fest; Tor versucht es weiter.</translation>
    </message>
</context>
<context>
    <name>BridgeSettings</name>
    <message>
        <source>%1 bridges need the package %2.</source>
        <translation>%1-Brücken brauchen das Paket %2.</translation>
    </message>
    <message>
        <source>plain</source>
        <translation>einfach</translation>
    </message>
    <message>
        <source>the line is for %1 bridges, the transport chosen is %2</source>
        <translation>die Zeile ist für %1-Brücken, gewählt ist der Transport %2</translation>
    </message>
    <message>
        <source>bad address</source>
        <translation>ungültige Adresse</translation>
    </message>
    <message>
        <source>bad fingerprint</source>
        <translation>ungültiger Fingerabdruck</translation>
    </message>
    <message>
        <source>unexpected &quot;%1&quot;</source>
        <translation>unerwartetes „%1“</translation>
    </message>
    <message>
        <source>Paste at least one bridge line.</source>
        <translation>Fügen Sie mindestens eine Brücken-Zeile ein.</translation>
    </message>
    <message>
        <source>Line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
    <message>
        <source>missing cert</source>
        <translation>Zertifikat fehlt</translation>
    </message>
    <message>
        <source>bad cert</source>
        <translation>ungültiges Zertifikat</translation>
    </message>
    <message>
        <source>missing iat-mode</source>
        <translation>iat-mode fehlt</translation>
    </message>
    <message>
        <source>bad iat-mode</source>
        <translation>ungültiger iat-mode</translation>
    </message>
</context>
<context>
    <name>CSplashWnd</name>
    <message>
        <source>Home Page: %1</source>
        <translation>Homepage: %1</translation>
    </message>
    <message>
        <source>Copyright &amp;copy; 2015-2026 %1 All rights reserved.</source>
        <translation>Copyright &amp;copy; 2015-2026 %1 Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Email: %1</source>
        <translation>E-Mail: %1</translation>
    </message>
</context>
<context>
    <name>ChainCheck</name>
    <message>
        <source>No chain can be built with these settings: %1.</source>
        <translation>Mit diesen Einstellungen lässt sich keine Kette aufbauen: %1.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: corvane-proxy-chain [option]
Sends chosen programs through a three-relay Tor chain. Without an option it opens its window.

  -h, --help     show this help and exit
  -v, --version  show the version and exit

The toolkit&apos;s standard options (-platform, -style, -display and the others) are accepted too.
</source>
        <translation>Aufruf: corvane-proxy-chain [Option]
Leitet gewählte Programme durch eine Tor-Kette aus drei Relays. Ohne Option öffnet es sein Fenster.

  -h, --help     diese Hilfe zeigen und beenden
  -v, --version  die Version zeigen und beenden

Die Standardoptionen des Toolkits (-platform, -style, -display und die anderen) werden ebenfalls angenommen.
</translation>
    </message>
    <message>
        <source>Usage: corvane-proxy-chain [--help | --version]
</source>
        <translation>Aufruf: corvane-proxy-chain [--help | --version]
</translation>
    </message>
    <message>
        <source>corvane-proxy-chain: %1 needs a value
</source>
        <translation>corvane-proxy-chain: %1 braucht einen Wert
</translation>
    </message>
    <message>
        <source>corvane-proxy-chain: unknown argument &quot;%1&quot;
</source>
        <translation>corvane-proxy-chain: unbekanntes Argument „%1“
</translation>
    </message>
</context>
<context>
    <name>ControlConnection</name>
    <message>
        <source>Control socket is not connected.</source>
        <translation>Der Steuer-Socket ist nicht verbunden.</translation>
    </message>
    <message>
        <source>Tor closed the control connection in the middle of a reply.</source>
        <translation>Tor hat die Steuerverbindung mitten in einer Antwort geschlossen.</translation>
    </message>
    <message>
        <source>Tor closed the control connection before it answered.</source>
        <translation>Tor hat die Steuerverbindung vor seiner Antwort geschlossen.</translation>
    </message>
    <message>
        <source>Tor closed the control connection.</source>
        <translation>Tor hat die Steuerverbindung geschlossen.</translation>
    </message>
    <message>
        <source>Tor did not take &quot;%1&quot; within %2 seconds.</source>
        <translation>Tor hat „%1“ nicht innerhalb von %2 Sekunden angenommen.</translation>
    </message>
    <message>
        <source>Tor did not answer &quot;%1&quot; within %2 seconds.</source>
        <translation>Tor hat „%1“ nicht innerhalb von %2 Sekunden beantwortet.</translation>
    </message>
    <message>
        <source>Corvane Proxy Chain was unable to connect to Tor. (%1)</source>
        <translation>Corvane Proxy Chain konnte keine Verbindung zu Tor herstellen. (%1)</translation>
    </message>
</context>
<context>
    <name>ControlSocket</name>
    <message>
        <source>Control socket is not connected.</source>
        <translation>Der Steuer-Socket ist nicht verbunden.</translation>
    </message>
    <message>
        <source>Error sending control command. [%1]</source>
        <translation>Fehler beim Senden des Steuerbefehls. [%1]</translation>
    </message>
    <message>
        <source>Socket disconnected while attempting to read a line of data.</source>
        <translation>Die Socket-Verbindung wurde beim Lesen einer Datenzeile getrennt.</translation>
    </message>
    <message>
        <source>Invalid control reply. [%1]</source>
        <translation>Ungültige Steuerantwort. [%1]</translation>
    </message>
    <message>
        <source>Tor sent a line longer than %1 MB.</source>
        <translation>Tor hat eine Zeile mit mehr als %1 MB gesendet.</translation>
    </message>
    <message>
        <source>Tor sent a reply longer than %1 MB.</source>
        <translation>Tor hat eine Antwort mit mehr als %1 MB gesendet.</translation>
    </message>
</context>
<context>
    <name>CountryInfo</name>
    <message>
        <source>Andorra</source>
        <translation>Andorra</translation>
    </message>
    <message>
        <source>United Arab Emirates</source>
        <translation>Vereinigte Arabische Emirate</translation>
    </message>
    <message>
        <source>Afghanistan</source>
        <translation>Afghanistan</translation>
    </message>
    <message>
        <source>Antigua &amp; Barbuda</source>
        <translation>Antigua und Barbuda</translation>
    </message>
    <message>
        <source>Albania </source>
        <translation>Albanien</translation>
    </message>
    <message>
        <source>Armenia</source>
        <translation>Armenien</translation>
    </message>
    <message>
        <source>Angola</source>
        <translation>Angola</translation>
    </message>
    <message>
        <source>Argentina</source>
        <translation>Argentinien</translation>
    </message>
    <message>
        <source>Austria </source>
        <translation>Österreich</translation>
    </message>
    <message>
        <source>Australia</source>
        <translation>Australien</translation>
    </message>
    <message>
        <source>Azerbaijan</source>
        <translation>Aserbaidschan</translation>
    </message>
    <message>
        <source>Bosnia &amp; Herzegovina</source>
        <translation>Bosnien und Herzegowina</translation>
    </message>
    <message>
        <source>Barbados</source>
        <translation>Barbados</translation>
    </message>
    <message>
        <source>Bangladesh</source>
        <translation>Bangladesch</translation>
    </message>
    <message>
        <source>Belgium</source>
        <translation>Belgien</translation>
    </message>
    <message>
        <source>Burkina Faso</source>
        <translation>Burkina Faso</translation>
    </message>
    <message>
        <source>Bulgaria</source>
        <translation>Bulgarien</translation>
    </message>
    <message>
        <source>Bahrain </source>
        <translation>Bahrain</translation>
    </message>
    <message>
        <source>Burundi</source>
        <translation>Burundi</translation>
    </message>
    <message>
        <source>Benin </source>
        <translation>Benin</translation>
    </message>
    <message>
        <source>Brunei Darussalam</source>
        <translation>Brunei Darussalam</translation>
    </message>
    <message>
        <source>Bolivia</source>
        <translation>Bolivien</translation>
    </message>
    <message>
        <source>Brazil</source>
        <translation>Brasilien</translation>
    </message>
    <message>
        <source>Bahamas</source>
        <translation>Bahamas</translation>
    </message>
    <message>
        <source>Bhutan</source>
        <translation>Bhutan</translation>
    </message>
    <message>
        <source>Botswana</source>
        <translation>Botsuana</translation>
    </message>
    <message>
        <source>Belarus</source>
        <translation>Belarus</translation>
    </message>
    <message>
        <source>Belize</source>
        <translation>Belize</translation>
    </message>
    <message>
        <source>Canada</source>
        <translation>Kanada</translation>
    </message>
    <message>
        <source>Congo, The Democratic Republic of the</source>
        <translation>Kongo, Demokratische Republik</translation>
    </message>
    <message>
        <source>Central African Republic</source>
        <translation>Zentralafrikanische Republik</translation>
    </message>
    <message>
        <source>Congo</source>
        <translation>Kongo</translation>
    </message>
    <message>
        <source>Switzerland</source>
        <translation>Schweiz</translation>
    </message>
    <message>
        <source>Cote d’Ivoire</source>
        <translation>Elfenbeinküste</translation>
    </message>
    <message>
        <source>Chile</source>
        <translation>Chile</translation>
    </message>
    <message>
        <source>Cameroon</source>
        <translation>Kamerun</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
    <message>
        <source>Colombia</source>
        <translation>Kolumbien</translation>
    </message>
    <message>
        <source>Costa Rica</source>
        <translation>Costa Rica</translation>
    </message>
    <message>
        <source>Cuba</source>
        <translation>Kuba</translation>
    </message>
    <message>
        <source>Cape Verde</source>
        <translation>Kap Verde</translation>
    </message>
    <message>
        <source>Cyprus</source>
        <translation>Zypern</translation>
    </message>
    <message>
        <source>Czech Republic</source>
        <translation>Tschechien</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>Deutschland</translation>
    </message>
    <message>
        <source>Djibouti</source>
        <translation>Dschibuti</translation>
    </message>
    <message>
        <source>Denmark</source>
        <translation>Dänemark</translation>
    </message>
    <message>
        <source>Dominica</source>
        <translation>Dominica</translation>
    </message>
    <message>
        <source>Dominican Republic</source>
        <translation>Dominikanische Republik</translation>
    </message>
    <message>
        <source>Algeria </source>
        <translation>Algerien</translation>
    </message>
    <message>
        <source>Ecuador</source>
        <translation>Ecuador</translation>
    </message>
    <message>
        <source>Estonia</source>
        <translation>Estland</translation>
    </message>
    <message>
        <source>Egypt</source>
        <translation>Ägypten</translation>
    </message>
    <message>
        <source>Western Sahara</source>
        <translation>Westsahara</translation>
    </message>
    <message>
        <source>Eritrea</source>
        <translation>Eritrea</translation>
    </message>
    <message>
        <source>Spain</source>
        <translation>Spanien</translation>
    </message>
    <message>
        <source>Ethiopia </source>
        <translation>Äthiopien</translation>
    </message>
    <message>
        <source>Finland </source>
        <translation>Finnland</translation>
    </message>
    <message>
        <source>Fiji </source>
        <translation>Fidschi</translation>
    </message>
    <message>
        <source>Micronesia</source>
        <translation>Mikronesien</translation>
    </message>
    <message>
        <source>France</source>
        <translation>Frankreich</translation>
    </message>
    <message>
        <source>Gabon</source>
        <translation>Gabun</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>Vereinigtes Königreich</translation>
    </message>
    <message>
        <source>Grenada</source>
        <translation>Grenada</translation>
    </message>
    <message>
        <source>Georgia</source>
        <translation>Georgien</translation>
    </message>
    <message>
        <source>Ghana</source>
        <translation>Ghana</translation>
    </message>
    <message>
        <source>Gambia</source>
        <translation>Gambia</translation>
    </message>
    <message>
        <source>Guinea</source>
        <translation>Guinea</translation>
    </message>
    <message>
        <source>Equatorial Guinea</source>
        <translation>Äquatorialguinea</translation>
    </message>
    <message>
        <source>Greece </source>
        <translation>Griechenland</translation>
    </message>
    <message>
        <source>Guatemala</source>
        <translation>Guatemala</translation>
    </message>
    <message>
        <source>Guam </source>
        <translation>Guam</translation>
    </message>
    <message>
        <source>Guinea-Bissau</source>
        <translation>Guinea-Bissau</translation>
    </message>
    <message>
        <source>Guyana</source>
        <translation>Guyana</translation>
    </message>
    <message>
        <source>Hong Kong</source>
        <translation>Hongkong</translation>
    </message>
    <message>
        <source>Honduras</source>
        <translation>Honduras</translation>
    </message>
    <message>
        <source>Croatia</source>
        <translation>Kroatien</translation>
    </message>
    <message>
        <source>Haiti</source>
        <translation>Haiti</translation>
    </message>
    <message>
        <source>Hungary </source>
        <translation>Ungarn</translation>
    </message>
    <message>
        <source>Indonesia </source>
        <translation>Indonesien</translation>
    </message>
    <message>
        <source>Ireland </source>
        <translation>Irland</translation>
    </message>
    <message>
        <source>Israel</source>
        <translation>Israel</translation>
    </message>
    <message>
        <source>India </source>
        <translation>Indien</translation>
    </message>
    <message>
        <source>Iraq </source>
        <translation>Irak</translation>
    </message>
    <message>
        <source>Iran </source>
        <translation>Iran</translation>
    </message>
    <message>
        <source>Iceland </source>
        <translation>Island</translation>
    </message>
    <message>
        <source>Italy</source>
        <translation>Italien</translation>
    </message>
    <message>
        <source>Jamaica</source>
        <translation>Jamaika</translation>
    </message>
    <message>
        <source>Jordan</source>
        <translation>Jordanien</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Japan</translation>
    </message>
    <message>
        <source>Kenya</source>
        <translation>Kenia</translation>
    </message>
    <message>
        <source>Kyrgyzstan</source>
        <translation>Kirgisistan</translation>
    </message>
    <message>
        <source>Cambodia</source>
        <translation>Kambodscha</translation>
    </message>
    <message>
        <source>Kiribati</source>
        <translation>Kiribati</translation>
    </message>
    <message>
        <source>Comoros</source>
        <translation>Komoren</translation>
    </message>
    <message>
        <source>Saint Kitts &amp; Nevis</source>
        <translation>St. Kitts und Nevis</translation>
    </message>
    <message>
        <source>Korea, North </source>
        <translation>Korea, Nord</translation>
    </message>
    <message>
        <source>Korea, South </source>
        <translation>Korea, Süd</translation>
    </message>
    <message>
        <source>Kuwait</source>
        <translation>Kuwait</translation>
    </message>
    <message>
        <source>Kazakhstan</source>
        <translation>Kasachstan</translation>
    </message>
    <message>
        <source>Laos</source>
        <translation>Laos</translation>
    </message>
    <message>
        <source>Lebanon</source>
        <translation>Libanon</translation>
    </message>
    <message>
        <source>Saint Lucia</source>
        <translation>St. Lucia</translation>
    </message>
    <message>
        <source>Liechtenstein</source>
        <translation>Liechtenstein</translation>
    </message>
    <message>
        <source>Sri Lanka</source>
        <translation>Sri Lanka</translation>
    </message>
    <message>
        <source>Liberia</source>
        <translation>Liberia</translation>
    </message>
    <message>
        <source>Lesotho</source>
        <translation>Lesotho</translation>
    </message>
    <message>
        <source>Lithuania</source>
        <translation>Litauen</translation>
    </message>
    <message>
        <source>Luxembourg</source>
        <translation>Luxemburg</translation>
    </message>
    <message>
        <source>Latvia</source>
        <translation>Lettland</translation>
    </message>
    <message>
        <source>Libya </source>
        <translation>Libyen</translation>
    </message>
    <message>
        <source>Morocco</source>
        <translation>Marokko</translation>
    </message>
    <message>
        <source>Monaco</source>
        <translation>Monaco</translation>
    </message>
    <message>
        <source>Moldova</source>
        <translation>Moldau</translation>
    </message>
    <message>
        <source>Montenegro</source>
        <translation>Montenegro</translation>
    </message>
    <message>
        <source>Madagascar</source>
        <translation>Madagaskar</translation>
    </message>
    <message>
        <source>Marshall Islands</source>
        <translation>Marshallinseln</translation>
    </message>
    <message>
        <source>Macedonia</source>
        <translation>Mazedonien</translation>
    </message>
    <message>
        <source>Mali</source>
        <translation>Mali</translation>
    </message>
    <message>
        <source>Myanmar </source>
        <translation>Myanmar</translation>
    </message>
    <message>
        <source>Mongolia</source>
        <translation>Mongolei</translation>
    </message>
    <message>
        <source>Mauritania</source>
        <translation>Mauretanien</translation>
    </message>
    <message>
        <source>Malta</source>
        <translation>Malta</translation>
    </message>
    <message>
        <source>Mauritius</source>
        <translation>Mauritius</translation>
    </message>
    <message>
        <source>Maldives </source>
        <translation>Malediven</translation>
    </message>
    <message>
        <source>Malawi</source>
        <translation>Malawi</translation>
    </message>
    <message>
        <source>Mexico </source>
        <translation>Mexiko</translation>
    </message>
    <message>
        <source>Malaysia</source>
        <translation>Malaysia</translation>
    </message>
    <message>
        <source>Mozambique</source>
        <translation>Mosambik</translation>
    </message>
    <message>
        <source>Namibia</source>
        <translation>Namibia</translation>
    </message>
    <message>
        <source>Niger</source>
        <translation>Niger</translation>
    </message>
    <message>
        <source>Nigeria</source>
        <translation>Nigeria</translation>
    </message>
    <message>
        <source>Nicaragua</source>
        <translation>Nicaragua</translation>
    </message>
    <message>
        <source>Netherlands</source>
        <translation>Niederlande</translation>
    </message>
    <message>
        <source>Norway</source>
        <translation>Norwegen</translation>
    </message>
    <message>
        <source>Nepal</source>
        <translation>Nepal</translation>
    </message>
    <message>
        <source>Nauru</source>
        <translation>Nauru</translation>
    </message>
    <message>
        <source>New Zealand</source>
        <translation>Neuseeland</translation>
    </message>
    <message>
        <source>Oman</source>
        <translation>Oman</translation>
    </message>
    <message>
        <source>Panama</source>
        <translation>Panama</translation>
    </message>
    <message>
        <source>Peru</source>
        <translation>Peru</translation>
    </message>
    <message>
        <source>Papua New Guinea</source>
        <translation>Papua-Neuguinea</translation>
    </message>
    <message>
        <source>Philippines</source>
        <translation>Philippinen</translation>
    </message>
    <message>
        <source>Pakistan</source>
        <translation>Pakistan</translation>
    </message>
    <message>
        <source>Poland</source>
        <translation>Polen</translation>
    </message>
    <message>
        <source>Palestine</source>
        <translation>Palästina</translation>
    </message>
    <message>
        <source>Portugal</source>
        <translation>Portugal</translation>
    </message>
    <message>
        <source>Palau</source>
        <translation>Palau</translation>
    </message>
    <message>
        <source>Paraguay</source>
        <translation>Paraguay</translation>
    </message>
    <message>
        <source>Qatar</source>
        <translation>Katar</translation>
    </message>
    <message>
        <source>Romania</source>
        <translation>Rumänien</translation>
    </message>
    <message>
        <source>Serbia</source>
        <translation>Serbien</translation>
    </message>
    <message>
        <source>Russia</source>
        <translation>Russland</translation>
    </message>
    <message>
        <source>Rwanda</source>
        <translation>Ruanda</translation>
    </message>
    <message>
        <source>Saudi Arabia</source>
        <translation>Saudi-Arabien</translation>
    </message>
    <message>
        <source>Solomon Islands</source>
        <translation>Salomonen</translation>
    </message>
    <message>
        <source>Seychelles</source>
        <translation>Seychellen</translation>
    </message>
    <message>
        <source>Sudan</source>
        <translation>Sudan</translation>
    </message>
    <message>
        <source>Sweden</source>
        <translation>Schweden</translation>
    </message>
    <message>
        <source>Singapore</source>
        <translation>Singapur</translation>
    </message>
    <message>
        <source>Slovenia</source>
        <translation>Slowenien</translation>
    </message>
    <message>
        <source>Slovakia</source>
        <translation>Slowakei</translation>
    </message>
    <message>
        <source>Sierra Leone</source>
        <translation>Sierra Leone</translation>
    </message>
    <message>
        <source>San Marino</source>
        <translation>San Marino</translation>
    </message>
    <message>
        <source>Senegal</source>
        <translation>Senegal</translation>
    </message>
    <message>
        <source>Somalia</source>
        <translation>Somalia</translation>
    </message>
    <message>
        <source>Suriname</source>
        <translation>Suriname</translation>
    </message>
    <message>
        <source>Sao Tome &amp; Principe</source>
        <translation>São Tomé und Príncipe</translation>
    </message>
    <message>
        <source>El Salvador</source>
        <translation>El Salvador</translation>
    </message>
    <message>
        <source>Syria</source>
        <translation>Syrien</translation>
    </message>
    <message>
        <source>Swaziland</source>
        <translation>Swasiland</translation>
    </message>
    <message>
        <source>Chad</source>
        <translation>Tschad</translation>
    </message>
    <message>
        <source>Togo</source>
        <translation>Togo</translation>
    </message>
    <message>
        <source>Thailand</source>
        <translation>Thailand</translation>
    </message>
    <message>
        <source>Tajikistan</source>
        <translation>Tadschikistan</translation>
    </message>
    <message>
        <source>Timor-Leste (East Timor)</source>
        <translation>Timor-Leste (Osttimor)</translation>
    </message>
    <message>
        <source>Turkmenistan</source>
        <translation>Turkmenistan</translation>
    </message>
    <message>
        <source>Tunisia</source>
        <translation>Tunesien</translation>
    </message>
    <message>
        <source>Tonga</source>
        <translation>Tonga</translation>
    </message>
    <message>
        <source>Turkey</source>
        <translation>Türkei</translation>
    </message>
    <message>
        <source>Trinidad &amp; Tobago</source>
        <translation>Trinidad und Tobago</translation>
    </message>
    <message>
        <source>Tuvalu</source>
        <translation>Tuvalu</translation>
    </message>
    <message>
        <source>Taiwan </source>
        <translation>Taiwan</translation>
    </message>
    <message>
        <source>Tanzania</source>
        <translation>Tansania</translation>
    </message>
    <message>
        <source>Ukraine</source>
        <translation>Ukraine</translation>
    </message>
    <message>
        <source>Uganda</source>
        <translation>Uganda</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Vereinigte Staaten</translation>
    </message>
    <message>
        <source>Uruguay</source>
        <translation>Uruguay</translation>
    </message>
    <message>
        <source>Uzbekistan</source>
        <translation>Usbekistan</translation>
    </message>
    <message>
        <source>Vatican</source>
        <translation>Vatikanstadt</translation>
    </message>
    <message>
        <source>Saint Vincent &amp; the Grenadines</source>
        <translation>St. Vincent und die Grenadinen</translation>
    </message>
    <message>
        <source>Venezuela</source>
        <translation>Venezuela</translation>
    </message>
    <message>
        <source>Vietnam</source>
        <translation>Vietnam</translation>
    </message>
    <message>
        <source>Vanuatu</source>
        <translation>Vanuatu</translation>
    </message>
    <message>
        <source>Samoa</source>
        <translation>Samoa</translation>
    </message>
    <message>
        <source>Yemen</source>
        <translation>Jemen</translation>
    </message>
    <message>
        <source>South Africa</source>
        <translation>Südafrika</translation>
    </message>
    <message>
        <source>Zambia</source>
        <translation>Sambia</translation>
    </message>
    <message>
        <source>Zaire</source>
        <translation>Zaire</translation>
    </message>
    <message>
        <source>Zimbabwe</source>
        <translation>Simbabwe</translation>
    </message>
</context>
<context>
    <name>CountryTree</name>
    <message>
        <source>Countrys</source>
        <translation>Länder</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Country (%1)</source>
        <translation>Land (%1)</translation>
    </message>
    <message>
        <source>Servers (%1)</source>
        <translation>Server (%1)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Corvane Proxy Chain</source>
        <translation>Corvane Proxy Chain</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>&amp;Home</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>Anonymität</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>..</source>
        <translation>..</translation>
    </message>
    <message>
        <source>Connection progress</source>
        <translation>Verbindungsfortschritt</translation>
    </message>
    <message>
        <source>Current Proxy Chain:</source>
        <translation>Aktuelle Proxykette:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Start Anonymous</source>
        <translation>&amp;Anonym starten</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>Change &amp;IP</source>
        <translation>IP &amp;wechseln</translation>
    </message>
    <message>
        <source>Anonymity Applications</source>
        <translation>Anonymisierte Programme</translation>
    </message>
    <message>
        <source>Browsers</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>Inte&amp;rnet Explorer</source>
        <translation>Internet Ex&amp;plorer</translation>
    </message>
    <message>
        <source>Google Chro&amp;me</source>
        <translation>&amp;Google Chrome</translation>
    </message>
    <message>
        <source>&amp;Firefox</source>
        <translation>Firefo&amp;x</translation>
    </message>
    <message>
        <source>S&amp;afari</source>
        <translation>Sa&amp;fari</translation>
    </message>
    <message>
        <source>&amp;Opera</source>
        <translation>&amp;Opera</translation>
    </message>
    <message>
        <source>Redirected programs</source>
        <translation>Umgeleitete Programme</translation>
    </message>
    <message>
        <source>Set up the redirected programs</source>
        <translation>Umgeleitete Programme einrichten</translation>
    </message>
    <message>
        <source>S&amp;etup</source>
        <translation>E&amp;inrichten</translation>
    </message>
    <message>
        <source>Countries Selection</source>
        <translation>Länderauswahl</translation>
    </message>
    <message>
        <source>Chosen exit countries</source>
        <translation>Gewählte Ausgangsländer</translation>
    </message>
    <message>
        <source>Set up the exit countries</source>
        <translation>Ausgangsländer einrichten</translation>
    </message>
    <message>
        <source>Set&amp;up</source>
        <translation>Ei&amp;nrichten</translation>
    </message>
    <message>
        <source>Speed and Masking Setting</source>
        <translation>Geschwindigkeit und Tarnung</translation>
    </message>
    <message>
        <source>Mininumber speed:</source>
        <translation>Mindestgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Minimum relay speed</source>
        <translation>Mindestgeschwindigkeit der Relays</translation>
    </message>
    <message>
        <source>Set up the minimum relay speed</source>
        <translation>Mindestgeschwindigkeit der Relays einrichten</translation>
    </message>
    <message>
        <source>Setu&amp;p</source>
        <translation>Ein&amp;richten</translation>
    </message>
    <message>
        <source>&amp;Countries</source>
        <translation>&amp;Länder</translation>
    </message>
    <message>
        <source>Countr&amp;y List</source>
        <translation>L&amp;änderliste</translation>
    </message>
    <message>
        <source>Countries and their relays</source>
        <translation>Länder und ihre Relays</translation>
    </message>
    <message>
        <source>Countrys</source>
        <translation>Länder</translation>
    </message>
    <message>
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Country list progress</source>
        <translation>Fortschritt der Länderliste</translation>
    </message>
    <message>
        <source>Add &amp;to</source>
        <translation>H&amp;inzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>E&amp;ntfernen</translation>
    </message>
    <message>
        <source>&amp;Use these countries</source>
        <translation>&amp;Diese Länder verwenden</translation>
    </message>
    <message>
        <source>&amp;Exlude these countries</source>
        <translation>Diese Länder ausschlie&amp;ßen</translation>
    </message>
    <message>
        <source>Chosen countries</source>
        <translation>Gewählte Länder</translation>
    </message>
    <message>
        <source>A&amp;pply</source>
        <translation>&amp;Anwenden</translation>
    </message>
    <message>
        <source>C&amp;ancel</source>
        <translation>Abb&amp;rechen</translation>
    </message>
    <message>
        <source>Co&amp;nnections</source>
        <translation>&amp;Verbindungen</translation>
    </message>
    <message>
        <source>Redirected connections</source>
        <translation>Umgeleitete Verbindungen</translation>
    </message>
    <message>
        <source>Process</source>
        <translation>Prozess</translation>
    </message>
    <message>
        <source>Data Send</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Data Recv</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>Fehlers&amp;uche</translation>
    </message>
    <message>
        <source>Tor log</source>
        <translation>Tor-Protokoll</translation>
    </message>
    <message>
        <source>c&amp;ircuits List</source>
        <translation>C&amp;ircuit-Liste</translation>
    </message>
    <message>
        <source>&amp;test</source>
        <translation>&amp;Test</translation>
    </message>
    <message>
        <source>Control command</source>
        <translation>Steuerbefehl</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>Se&amp;nden</translation>
    </message>
    <message>
        <source>Circuits</source>
        <translation>Circuits</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>SK 147.175.187.180 =&gt; AT 86.59.119.83 =&gt; CH 31.172.30.4</source>
        <translation>SK 147.175.187.180 =&gt; AT 86.59.119.83 =&gt; CH 31.172.30.4</translation>
    </message>
    <message>
        <source>Cl&amp;ear</source>
        <translation>Lee&amp;ren</translation>
    </message>
    <message>
        <source>S&amp;ave Config</source>
        <translation>&amp;Konfiguration speichern</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source> 0 KB/s </source>
        <translation> 0 KB/s </translation>
    </message>
    <message>
        <source>Create Share data failed, please contact us at %1</source>
        <translation>Die gemeinsamen Daten konnten nicht angelegt werden, bitte schreiben Sie uns an %1</translation>
    </message>
    <message>
        <source>The shared configuration block cannot be used: %1.</source>
        <translation>Der gemeinsame Konfigurationsblock ist nicht verwendbar: %1.</translation>
    </message>
    <message>
        <source>Settin&amp;gs</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>He&amp;lp</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>A&amp;bout</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Change IP</source>
        <translation>&amp;IP wechseln</translation>
    </message>
    <message>
        <source>&amp;Homepage</source>
        <translation>&amp;Startseite</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Tor refused the proxy settings: %1</source>
        <translation>Tor hat die Proxy-Einstellungen abgelehnt: %1</translation>
    </message>
    <message>
        <source>Set Countries failed.</source>
        <translation>Die Länder konnten nicht gesetzt werden.</translation>
    </message>
    <message>
        <source>%1 Mbit/sec</source>
        <translation>%1 Mbit/s</translation>
    </message>
    <message>
        <source>start service failed.</source>
        <translation>Der Dienst konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Cor&amp;vane</source>
        <translation>&amp;Corvane</translation>
    </message>
    <message>
        <source>The connection to Tor failed: %1 Tor was stopped.</source>
        <translation>Die Verbindung zu Tor ist fehlgeschlagen: %1 Tor wurde gestoppt.</translation>
    </message>
    <message>
        <source>exit countries %1</source>
        <translation>Ausgangsländer %1</translation>
    </message>
    <message>
        <source>excluded countries %1</source>
        <translation>ausgeschlossene Länder %1</translation>
    </message>
    <message>
        <source>minimum relay speed %1 Mbit/sec</source>
        <translation>Mindestgeschwindigkeit der Relays %1 Mbit/s</translation>
    </message>
    <message>
        <source>No chain</source>
        <translation>Keine Kette</translation>
    </message>
    <message>
        <source>Go back to the settings before the change?</source>
        <translation>Zu den Einstellungen vor der Änderung zurückkehren?</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Keep</source>
        <translation>&amp;Behalten</translation>
    </message>
    <message>
        <source>Tor did not accept the proxy settings, so it stays off the network.</source>
        <translation>Tor hat die Proxy-Einstellungen nicht angenommen und bleibt daher vom Netzwerk getrennt.</translation>
    </message>
    <message>
        <source>Tor refused the bridge settings and stays offline: %1</source>
        <translation>Tor hat die Brücken-Einstellungen abgelehnt und bleibt offline: %1</translation>
    </message>
    <message>
        <source>Tor did not accept the bridge settings, so it stays off the network.</source>
        <translation>Tor hat die Brücken-Einstellungen nicht angenommen und bleibt daher vom Netzwerk getrennt.</translation>
    </message>
</context>
<context>
    <name>ProgramDlg</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Select Applications</source>
        <translation>Programme auswählen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Below is a list of the applications that will have their traffic redirected by Corvane Proxy Chain.&lt;br/&gt;To add new programs to the list click on the Add button below and select the program you would like to redirect from the list.&lt;br/&gt;To stop hiding traffic for a specific application, select it from the list and click on the remove button and then press save to apply your changes.&lt;br&gt;

Note: Names are not case sensitive.

&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Unten stehen die Programme, deren Datenverkehr Corvane Proxy Chain umleitet.&lt;br/&gt;Um ein Programm hinzuzufügen, klicken Sie unten auf „Programm hinzufügen“ und wählen Sie das Programm, das umgeleitet werden soll.&lt;br/&gt;Um den Datenverkehr eines Programms nicht mehr zu verbergen, klicken Sie in seiner Zeile auf „Entfernen“ und dann auf „Speichern“, um die Änderungen zu übernehmen.&lt;br&gt;

Hinweis: Groß- und Kleinschreibung der Namen spielt keine Rolle.

&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Browsers</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>Internet &amp;Explorer</source>
        <translation>Internet &amp;Explorer</translation>
    </message>
    <message>
        <source>&amp;Google Chrome</source>
        <translation>&amp;Google Chrome</translation>
    </message>
    <message>
        <source>&amp;Firefox</source>
        <translation>&amp;Firefox</translation>
    </message>
    <message>
        <source>Safa&amp;ri</source>
        <translation>Safa&amp;ri</translation>
    </message>
    <message>
        <source>&amp;Opera</source>
        <translation>&amp;Opera</translation>
    </message>
    <message>
        <source>Redirected programs</source>
        <translation>Umgeleitete Programme</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>&amp;Add Program</source>
        <translation>Programm &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>Stan&amp;dard</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>%1 Settings</source>
        <translation>%1 – Einstellungen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>%1 entfernen</translation>
    </message>
    <message>
        <source>Name [%1]</source>
        <translation>Name [%1]</translation>
    </message>
    <message>
        <source>%1 aready exists in program list</source>
        <translation>%1 ist bereits in der Programmliste</translation>
    </message>
</context>
<context>
    <name>ProgramReach</name>
    <message>
        <source>cannot be redirected: statically linked</source>
        <translation>nicht umleitbar: statisch gelinkt</translation>
    </message>
    <message>
        <source>cannot be redirected: set-uid</source>
        <translation>nicht umleitbar: set-uid</translation>
    </message>
    <message>
        <source>cannot be redirected: set-gid</source>
        <translation>nicht umleitbar: set-gid</translation>
    </message>
    <message>
        <source>cannot be redirected: file capabilities</source>
        <translation>nicht umleitbar: Datei-Capabilities</translation>
    </message>
</context>
<context>
    <name>ProgramSelectDlg</name>
    <message>
        <source>Add Redirect Program</source>
        <translation>Umzuleitendes Programm hinzufügen</translation>
    </message>
    <message>
        <source>Enter the executable filename (exduding path) of the program below.</source>
        <translation>Geben Sie unten den Dateinamen des Programms ein (ohne Pfad).</translation>
    </message>
    <message>
        <source>&amp;Exec Filename:</source>
        <translation>&amp;Programmdatei:</translation>
    </message>
    <message>
        <source>Choose the program file</source>
        <translation>Programmdatei auswählen</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>Programs (*);;Exe Files (*.exe);;Any Files (*.*)</source>
        <translation>Programme (*);;Exe-Dateien (*.exe);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Program name can not be empty.</source>
        <translation>Der Programmname darf nicht leer sein.</translation>
    </message>
</context>
<context>
    <name>RedirectMode</name>
    <message>
        <source>Listed programs are blocked until you press Start or Stop.</source>
        <translation>Gelistete Programme sind blockiert, bis Sie „Anonym starten“ oder „Stoppen“ drücken.</translation>
    </message>
    <message>
        <source>Listed programs are blocked while not connected.</source>
        <translation>Gelistete Programme sind blockiert, solange keine Verbindung besteht.</translation>
    </message>
    <message>
        <source>Tor stopped unexpectedly</source>
        <translation>Tor wurde unerwartet beendet</translation>
    </message>
    <message>
        <source>Tor stopped unexpectedly: listed programs are blocked until you press Start or Stop.</source>
        <translation>Tor wurde unerwartet beendet: Gelistete Programme sind blockiert, bis Sie „Anonym starten“ oder „Stoppen“ drücken.</translation>
    </message>
</context>
<context>
    <name>SettingDlg</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Einstellungsseiten</translation>
    </message>
    <message>
        <source>Co&amp;mmon</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>&amp;Start Corvane Proxy Chain with Windows.</source>
        <translation>Corvane Proxy Chain mit Windows &amp;starten.</translation>
    </message>
    <message>
        <source>&amp;Repair Installation</source>
        <translation>&amp;Installation reparieren</translation>
    </message>
    <message>
        <source>&amp;Proxy</source>
        <translation>&amp;Proxy</translation>
    </message>
    <message>
        <source>&amp;Use proxy server</source>
        <translation>Proxyserver &amp;verwenden</translation>
    </message>
    <message>
        <source>&amp;Type:</source>
        <translation>T&amp;yp:</translation>
    </message>
    <message>
        <source>&amp;Host name:</source>
        <translation>&amp;Hostname:</translation>
    </message>
    <message>
        <source>Po&amp;rt:</source>
        <translation>Po&amp;rt:</translation>
    </message>
    <message>
        <source>User &amp;Name:</source>
        <translation>Ben&amp;utzername:</translation>
    </message>
    <message>
        <source>Pass&amp;word:</source>
        <translation>Pass&amp;wort:</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
    <message>
        <source>Socks5</source>
        <translation>Socks5</translation>
    </message>
    <message>
        <source>Socks4</source>
        <translation>Socks4</translation>
    </message>
    <message>
        <source>HTTP/HTTPS</source>
        <translation>HTTP/HTTPS</translation>
    </message>
    <message>
        <source>The proxy password could not be stored: %1</source>
        <translation>Das Proxy-Passwort konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Install Corvane Proxy Chain Service Success.</source>
        <translation>Der Dienst von Corvane Proxy Chain wurde installiert.</translation>
    </message>
    <message>
        <source>Install LSP module failed, please login as administrator and try again.</source>
        <translation>Das LSP-Modul konnte nicht installiert werden. Bitte melden Sie sich als Administrator an und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>&amp;Block listed programs while not connected</source>
        <translation>Gelistete Programme &amp;blockieren, solange keine Verbindung besteht</translation>
    </message>
    <message>
        <source>Br&amp;idges</source>
        <translation>Brüc&amp;ken</translation>
    </message>
    <message>
        <source>&amp;Use bridges</source>
        <translation>Brücken &amp;verwenden</translation>
    </message>
    <message>
        <source>&amp;Transport:</source>
        <translation>&amp;Transport:</translation>
    </message>
    <message>
        <source>Bridge &amp;lines:</source>
        <translation>Brücken-&amp;Zeilen:</translation>
    </message>
    <message>
        <source>plain</source>
        <translation>einfach</translation>
    </message>
    <message>
        <source>obfs4 1.2.3.4:443 FINGERPRINT cert=... iat-mode=0</source>
        <translation>obfs4 1.2.3.4:443 FINGERABDRUCK cert=... iat-mode=0</translation>
    </message>
    <message>
        <source>The bridge lines are good.</source>
        <translation>Die Brücken-Zeilen sind in Ordnung.</translation>
    </message>
    <message>
        <source>The bridges cannot be used:
%1</source>
        <translation>Die Brücken sind nicht verwendbar:
%1</translation>
    </message>
    <message>
        <source>Proxy types</source>
        <translation>Proxy-Typen</translation>
    </message>
    <message>
        <source>Bridge transports</source>
        <translation>Brücken-Transporte</translation>
    </message>
</context>
<context>
    <name>SettingsNotice</name>
    <message>
        <source>Settings could not be saved: the folder %1 is read-only (%2).
The file there is unchanged; the changes apply until the program ends.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: Der Ordner %1 ist schreibgeschützt (%2).
Die Datei dort ist unverändert; die Änderungen gelten bis zum Programmende.</translation>
    </message>
    <message>
        <source>Settings could not be saved: %1.
The previous file %2 is unchanged; the changes apply until the program ends.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden: %1.
Die bisherige Datei %2 ist unverändert; die Änderungen gelten bis zum Programmende.</translation>
    </message>
</context>
<context>
    <name>SettingsRecovery</name>
    <message>
        <source>The settings file %1 cannot be read (%2) and could not be set aside.</source>
        <translation>Die Einstellungsdatei %1 ist nicht lesbar (%2) und konnte nicht beiseitegelegt werden.</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be read (%2). It was set aside as %3.</source>
        <translation>Die Einstellungsdatei %1 ist nicht lesbar (%2). Sie wurde als %3 beiseitegelegt.</translation>
    </message>
    <message>
        <source>The last good copy %1 is used instead.</source>
        <translation>Stattdessen wird die letzte gute Kopie %1 verwendet.</translation>
    </message>
    <message>
        <source>The settings it still holds whole are kept.</source>
        <translation>Die Einstellungen, die sie noch vollständig enthält, bleiben erhalten.</translation>
    </message>
    <message>
        <source>The defaults are used.</source>
        <translation>Es werden die Standardwerte verwendet.</translation>
    </message>
</context>
<context>
    <name>SharedMemory</name>
    <message>
        <source>it belongs to another user</source>
        <translation>er gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>its name is taken by something that is not a plain file</source>
        <translation>sein Name ist von etwas belegt, das keine gewöhnliche Datei ist</translation>
    </message>
    <message>
        <source>other users may write it</source>
        <translation>andere Benutzer dürfen ihn schreiben</translation>
    </message>
    <message>
        <source>it is too small</source>
        <translation>er ist zu klein</translation>
    </message>
    <message>
        <source>it does not exist</source>
        <translation>er existiert nicht</translation>
    </message>
    <message>
        <source>its folder cannot be used</source>
        <translation>sein Ordner ist nicht verwendbar</translation>
    </message>
    <message>
        <source>the system refused it (%1)</source>
        <translation>das System hat ihn verweigert (%1)</translation>
    </message>
    <message>
        <source>it cannot be mapped (%1)</source>
        <translation>er lässt sich nicht einblenden (%1)</translation>
    </message>
</context>
<context>
    <name>SpeedSetingForm</name>
    <message>
        <source>Speed Setting</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>&amp;Do not use servers with bandwidth less than:</source>
        <translation>&amp;Keine Server mit einer Bandbreite unter:</translation>
    </message>
    <message>
        <source>Minimum relay speed</source>
        <translation>Mindestgeschwindigkeit der Relays</translation>
    </message>
    <message>
        <source>Mbit/sec</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>&amp;Apply speed settings</source>
        <translation>Geschwindigkeit an&amp;wenden</translation>
    </message>
    <message>
        <source>Nothing to do.</source>
        <translation>Nichts zu tun.</translation>
    </message>
</context>
<context>
    <name>TorControl</name>
    <message>
        <source>the control port did not describe itself (%1)</source>
        <translation>der Steuerport hat sich nicht beschrieben (%1)</translation>
    </message>
    <message>
        <source>the control port does not offer cookie authentication</source>
        <translation>der Steuerport bietet keine Cookie-Anmeldung an</translation>
    </message>
    <message>
        <source>the authentication cookie could not be read</source>
        <translation>das Anmelde-Cookie konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>the control port refused the challenge (%1)</source>
        <translation>der Steuerport hat die Challenge abgelehnt (%1)</translation>
    </message>
    <message>
        <source>the control port could not prove that it is our Tor</source>
        <translation>der Steuerport konnte nicht beweisen, dass er unser Tor ist</translation>
    </message>
</context>
<context>
    <name>TorService</name>
    <message>
        <source>The Tor service is not installed.</source>
        <translation>Der Tor-Dienst ist nicht installiert.</translation>
    </message>
</context>
<context>
    <name>splash</name>
    <message>
        <source>Corvane Proxy Chain</source>
        <translation>Corvane Proxy Chain</translation>
    </message>
    <message>
        <source>Go to Corvane Proxy Chain home page.</source>
        <translation>Zur Homepage von Corvane Proxy Chain.</translation>
    </message>
</context>
</TS>
