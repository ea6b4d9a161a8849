<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="cs">
<context>
    <name>TForm1</name>
    <message>
        <source>Vynulovat stopky 0</source>
        <translation>Reset stopwatch 0</translation>
    </message>
    <message>
        <source>Vynulovat stopky 1</source>
        <translation>Reset stopwatch 1</translation>
    </message>
    <message>
        <source>Co ukazuje display; volba se odesle v dalsim cyklu</source>
        <translation>What the display shows; the choice is sent in the next cycle</translation>
    </message>
    <message>
        <source>Stav stopek 0 podle desky</source>
        <translation>State of stopwatch 0, as the board reports it</translation>
    </message>
    <message>
        <source>Stav stopek 1 podle desky</source>
        <translation>State of stopwatch 1, as the board reports it</translation>
    </message>
    <message>
        <source>Maska</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>Maska stopek 0</source>
        <translation>Mask of stopwatch 0</translation>
    </message>
    <message>
        <source>Maska stopek 1</source>
        <translation>Mask of stopwatch 1</translation>
    </message>
    <message>
        <source>Stav</source>
        <translation>Bits</translation>
    </message>
    <message>
        <source>Stavove bity stopek 0</source>
        <translation>State bits of stopwatch 0</translation>
    </message>
    <message>
        <source>Stavove bity stopek 1</source>
        <translation>State bits of stopwatch 1</translation>
    </message>
    <message>
        <source>Cist mezicasy a stavy stopek v kazdem cyklu</source>
        <translation>Read the lap times and stopwatch states every cycle</translation>
    </message>
    <message>
        <source>Sepnuti OUT0</source>
        <translation>Output OUT0</translation>
    </message>
    <message>
        <source>Hodnota pro vystup OUT0, 0 az 65535</source>
        <translation>Value for output OUT0, 0 to 65535</translation>
    </message>
    <message>
        <source>Odeslat hodnotu na vystup OUT0 v dalsim cyklu</source>
        <translation>Send the value to output OUT0 in the next cycle</translation>
    </message>
    <message>
        <source>Adresa</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Adresa desky, 0 az 7</source>
        <translation>Board address, 0 to 7</translation>
    </message>
    <message>
        <source>Masky</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>Maska, dva znaky</source>
        <translation>The mask, two characters</translation>
    </message>
    <message>
        <source>Odeslat masku v dalsim cyklu</source>
        <translation>Send the mask in the next cycle</translation>
    </message>
    <message>
        <source>Text na display</source>
        <translation>Display text</translation>
    </message>
    <message>
        <source>Odeslat text na display v dalsim cyklu</source>
        <translation>Send the text to the display in the next cycle</translation>
    </message>
    <message>
        <source>Teplota</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>Cist teplotu v kazdem cyklu</source>
        <translation>Read the temperature every cycle</translation>
    </message>
    <message>
        <source>Vstupy 0</source>
        <translation>Inputs 0</translation>
    </message>
    <message>
        <source>Vstupni port 0</source>
        <translation>Input port 0</translation>
    </message>
    <message>
        <source>Vstupy 1</source>
        <translation>Inputs 1</translation>
    </message>
    <message>
        <source>Vstupni port 1</source>
        <translation>Input port 1</translation>
    </message>
    <message>
        <source>Cist vstupy v kazdem cyklu</source>
        <translation>Read the inputs every cycle</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>Cas tohoto PC</source>
        <translation>This PC&apos;s time</translation>
    </message>
    <message>
        <source>Deska</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>Cas desky</source>
        <translation>The board&apos;s time</translation>
    </message>
    <message>
        <source>Cist cas desky v kazdem cyklu</source>
        <translation>Read the board&apos;s time every cycle</translation>
    </message>
    <message>
        <source>Nastavit hodiny desky na cas PC v dalsim cyklu</source>
        <translation>Set the board&apos;s clock to this PC&apos;s time in the next cycle</translation>
    </message>
    <message>
        <source>Stopky 0</source>
        <translation>Stopwatch 0</translation>
    </message>
    <message>
        <source>Cas stopek 0</source>
        <translation>Time of stopwatch 0</translation>
    </message>
    <message>
        <source>Stopky 1</source>
        <translation>Stopwatch 1</translation>
    </message>
    <message>
        <source>Cas stopek 1</source>
        <translation>Time of stopwatch 1</translation>
    </message>
    <message>
        <source>Cist casy stopek v kazdem cyklu</source>
        <translation>Read the stopwatch times every cycle</translation>
    </message>
    <message>
        <source>Zaznam komunikace</source>
        <translation>Communication log</translation>
    </message>
    <message>
        <source>Vymazat zaznam</source>
        <translation>Clear the log</translation>
    </message>
    <message>
        <source>Zapisovat do zaznamu i kazdou platnou odpoved</source>
        <translation>Log every valid answer too</translation>
    </message>
    <message>
        <source>Zastavit dotazovani desky</source>
        <translation>Stop polling the board</translation>
    </message>
    <message>
        <source>Spustit dotazovani desky</source>
        <translation>Start polling the board</translation>
    </message>
    <message>
        <source>Jeden cyklus dotazu a prikazu</source>
        <translation>One cycle of queries and commands</translation>
    </message>
    <message>
        <source>Port, na kterem je deska</source>
        <translation>The port the board is on</translation>
    </message>
    <message>
        <source>Spustit stopky %1</source>
        <translation>Start stopwatch %1</translation>
    </message>
    <message>
        <source>Zachytit mezicas %1 stopek %2</source>
        <translation>Capture lap %1 of stopwatch %2</translation>
    </message>
    <message>
        <source>Mezicas %1 stopek %2</source>
        <translation>Lap %1 of stopwatch %2</translation>
    </message>
    <message>
        <source>Deska: hodnoty a prikazy</source>
        <translation>Board: values and commands</translation>
    </message>
    <message>
        <source>Zaznam komunikace, dotazovani a volba portu</source>
        <translation>Communication log, polling and the port choice</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOP</translation>
    </message>
    <message>
        <source>MEZICASY</source>
        <translation>LAPS</translation>
    </message>
    <message>
        <source>HOTOVO</source>
        <translation>DONE</translation>
    </message>
    <message>
        <source>TabSheet1</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>TabSheet2</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Manualni aktivace mezicasu</source>
        <translation>Manual lap capture</translation>
    </message>
    <message>
        <source>Start 0</source>
        <translation>Start 0</translation>
    </message>
    <message>
        <source>Mezi 00</source>
        <translation>Lap 00</translation>
    </message>
    <message>
        <source>Mezi 01</source>
        <translation>Lap 01</translation>
    </message>
    <message>
        <source>Mezi 02</source>
        <translation>Lap 02</translation>
    </message>
    <message>
        <source>Mezi 03</source>
        <translation>Lap 03</translation>
    </message>
    <message>
        <source>Start 1</source>
        <translation>Start 1</translation>
    </message>
    <message>
        <source>Mezi 10</source>
        <translation>Lap 10</translation>
    </message>
    <message>
        <source>Mezi 11</source>
        <translation>Lap 11</translation>
    </message>
    <message>
        <source>Mezi 12</source>
        <translation>Lap 12</translation>
    </message>
    <message>
        <source>Mezi 13</source>
        <translation>Lap 13</translation>
    </message>
    <message>
        <source>Nulovani 0</source>
        <translation>Reset 0</translation>
    </message>
    <message>
        <source>Nulovani 1</source>
        <translation>Reset 1</translation>
    </message>
    <message>
        <source>Rezimy zobrazeni</source>
        <translation>Display modes</translation>
    </message>
    <message>
        <source>A PC</source>
        <translation>A PC</translation>
    </message>
    <message>
        <source>B Cas</source>
        <translation>B Time</translation>
    </message>
    <message>
        <source>C Teplota</source>
        <translation>C Temperature</translation>
    </message>
    <message>
        <source>D Datum</source>
        <translation>D Date</translation>
    </message>
    <message>
        <source>E Mereni</source>
        <translation>E Measuring</translation>
    </message>
    <message>
        <source>F  Stopky 0</source>
        <translation>F  Stopwatch 0</translation>
    </message>
    <message>
        <source>G  Mezi  00</source>
        <translation>G  Lap  00</translation>
    </message>
    <message>
        <source>H Mezi  01</source>
        <translation>H Lap  01</translation>
    </message>
    <message>
        <source>I Mezi  02</source>
        <translation>I Lap  02</translation>
    </message>
    <message>
        <source>J Mezi  03</source>
        <translation>J Lap  03</translation>
    </message>
    <message>
        <source>K Stopky 1</source>
        <translation>K Stopwatch 1</translation>
    </message>
    <message>
        <source>L Mezi  10</source>
        <translation>L Lap  10</translation>
    </message>
    <message>
        <source>M Mezi  11</source>
        <translation>M Lap  11</translation>
    </message>
    <message>
        <source>N Mezi  12</source>
        <translation>N Lap  12</translation>
    </message>
    <message>
        <source>O  Mezi  13</source>
        <translation>O  Lap  13</translation>
    </message>
    <message>
        <source>Mezicasy</source>
        <translation>Lap times</translation>
    </message>
    <message>
        <source>Stavy stopek</source>
        <translation>Stopwatch state</translation>
    </message>
    <message>
        <source>Nacitat</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>Sepnout</source>
        <translation>Switch</translation>
    </message>
    <message>
        <source>OdesliMasku</source>
        <translation>Send mask</translation>
    </message>
    <message>
        <source>Odeslat</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Vstupy</source>
        <translation>Inputs</translation>
    </message>
    <message>
        <source>Cas</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Nastav</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>Stopky</source>
        <translation>Stopwatches</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Odpovedi</source>
        <translation>Answers</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>1x</source>
        <translation>1x</translation>
    </message>
    <message>
        <source>Volba COM</source>
        <translation>Port</translation>
    </message>
</context>
<context>
    <name>TLinkPanel</name>
    <message>
        <source>Zarizeni odpojeno</source>
        <translation>Device gone</translation>
    </message>
    <message>
        <source>bez vymen</source>
        <translation>no exchanges</translation>
    </message>
    <message>
        <source>%1 % (%2 z %3)</source>
        <translation>%1 % (%2 of %3)</translation>
    </message>
    <message>
        <source>Stav spojeni</source>
        <translation>Link state</translation>
    </message>
    <message>
        <source>Podil odpovedi</source>
        <translation>Share of answers</translation>
    </message>
    <message>
        <source>Chyby podle duvodu</source>
        <translation>Failures by reason</translation>
    </message>
    <message>
        <source>Doba odpovedi</source>
        <translation>Answer time</translation>
    </message>
    <message>
        <source>Spojeni v poradku od %1</source>
        <translation>Link up since %1</translation>
    </message>
    <message>
        <source>Ceka na zarizeni od %1</source>
        <translation>Waiting for the device since %1</translation>
    </message>
    <message>
        <source>Odpovedi: posledni minuta %1, od startu %2</source>
        <translation>Answers: last minute %1, since start %2</translation>
    </message>
    <message>
        <source>%1 %2/%3</source>
        <translation>%1 %2/%3</translation>
    </message>
    <message>
        <source>Chyby: zadne</source>
        <translation>Failures: none</translation>
    </message>
    <message>
        <source>Chyby za minutu / od startu: %1</source>
        <translation>Failures last minute / since start: %1</translation>
    </message>
    <message>
        <source>Doba odpovedi (posledni minuta): median %1 ms, nejdele %2 ms</source>
        <translation>Answer time (last minute): median %1 ms, longest %2 ms</translation>
    </message>
    <message>
        <source>Doba odpovedi: zadna odpoved v posledni minute</source>
        <translation>Answer time: no answer in the last minute</translation>
    </message>
</context>
<context>
    <name>TMaskEdit</name>
    <message>
        <source>Invalid input value.  Use escape key to abandon changes</source>
        <translation>Invalid input value.  Use escape key to abandon changes</translation>
    </message>
</context>
<context>
    <name>TStripChart</name>
    <message>
        <source>Odpovedi a chyby za poslednich 10 minut</source>
        <translation>Answers and failures over the last 10 minutes</translation>
    </message>
    <message>
        <source>Poslednich 10 minut po 10 s: odpovedi %1, chyby %2</source>
        <translation>Last 10 minutes in 10 s steps: answers %1, failures %2</translation>
    </message>
    <message>
        <source>; nejvic chyb (%1) od %2</source>
        <translation>; most failures (%1) from %2</translation>
    </message>
</context>
</TS>
