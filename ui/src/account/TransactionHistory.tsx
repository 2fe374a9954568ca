import type { AccountTransaction } from "../lib/apiTypes";

/** The amount as shown: "+" before a gain, the number's own sign otherwise, then " VC". */
export function formatAmount(amount: number): string {
  return `${amount > 0 ? "+" : ""}${amount} VC`;
}

export function TransactionHistory({ transactions }: { transactions: AccountTransaction[] }) {
  if (transactions.length === 0) return <p className="history-empty">Операций пока нет.</p>;
  return (
    <table>
      <thead>
        <tr>
          <th>Операция</th>
          <th>Дата</th>
          <th>Статус</th>
          <th>Сумма</th>
        </tr>
      </thead>
      <tbody>
        {transactions.map((entry, index) => (
          <tr key={index}>
            <td>{entry.description || entry.type}</td>
            <td>{entry.created_at}</td>
            <td>
              <span className="transaction-complete">ВЫПОЛНЕНО</span>
            </td>
            <td className={entry.amount > 0 ? "positive" : undefined}>{formatAmount(entry.amount)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
